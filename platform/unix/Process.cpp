#include "platform/unix/Process.h"

#include "platform/unix/BoxChild.h"
#include "platform/unix/CrashGuard.h"

#include <SDL.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

namespace platform {

namespace {

TUnixProcess Process;

// A write to a closed connection then fails with EPIPE, which Xlib reports as a lost connection,
// instead of the signal ending the process silently. Unlike ignoring it, a handler does not pass
// on to programs started from here.
void OnBrokenPipe(int /*Signal*/) {}

constexpr int QuitDeadlineSeconds = 3;

sigset_t QuitSignals()
{
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    return quit;
}

// Ends the process by Signal, as its default action would, from this thread: that ends every
// thread, whatever each waits on.
[[noreturn]] void EndBy(int Signal)
{
    signal(Signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, Signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), Signal);
    for (;;)
        pause();
}

void* WatchQuitDeadline(void* /*Unused*/)
{
    // The one thread that takes the quit signals while start-up holds them back on the main one.
    const sigset_t quit = QuitSignals();
    pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
    while (sem_wait(&Process.QuitPosted) != 0 && errno == EINTR) {
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += QuitDeadlineSeconds;
    // Each later quit signal posts again; the deadline stays that of the first.
    while (!Process.Releasing) {
        if (sem_timedwait(&Process.QuitPosted, &deadline) != 0 && errno == ETIMEDOUT)
            EndBy(Process.QuitSignal.load());
    }
    return nullptr;
}

bool TakeSignal(TSignalSlot& Slot, const struct sigaction& Ours, TTakeOver When)
{
    Slot.Installed = false;
    if (sigaction(Slot.Signal, nullptr, &Slot.Previous) != 0) return false;
    const bool custom = (Slot.Previous.sa_flags & SA_SIGINFO) != 0;
    if (When == TTakeOver::FromDefault && (custom || Slot.Previous.sa_handler != SIG_DFL)) return false;
    if (When == TTakeOver::UnlessIgnored && !custom && Slot.Previous.sa_handler == SIG_IGN) return false;
    Slot.Ours = Ours;
    Slot.Installed = sigaction(Slot.Signal, &Slot.Ours, nullptr) == 0;
    return Slot.Installed;
}

} // namespace

bool TakeSignal(TSignalSlot& Slot, void (*Handler)(int), int Flags, TTakeOver When)
{
    struct sigaction ours {};
    ours.sa_handler = Handler;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = Flags & ~SA_SIGINFO;
    return TakeSignal(Slot, ours, When);
}

bool TakeSignal(TSignalSlot& Slot, void (*Handler)(int, siginfo_t*, void*), int Flags, TTakeOver When)
{
    struct sigaction ours {};
    ours.sa_sigaction = Handler;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = Flags | SA_SIGINFO;
    return TakeSignal(Slot, ours, When);
}

void GiveBackSignal(TSignalSlot& Slot)
{
    if (!Slot.Installed) return;
    Slot.Installed = false;
    struct sigaction current {};
    if (sigaction(Slot.Signal, nullptr, &current) != 0) return;
    const bool info = (Slot.Ours.sa_flags & SA_SIGINFO) != 0;
    if ((current.sa_flags & SA_SIGINFO) != (Slot.Ours.sa_flags & SA_SIGINFO)) return;
    const bool ours =
        info ? current.sa_sigaction == Slot.Ours.sa_sigaction : current.sa_handler == Slot.Ours.sa_handler;
    if (ours) sigaction(Slot.Signal, &Slot.Previous, nullptr);
}

TUnixProcess& UnixProcess()
{
    return Process;
}

void OpenUnixProcess()
{
    if (Process.Users++ > 0) return;
    Process.ProgramPid = getpid();
    Process.QuitSignal = 0;
    void* memory =
        mmap(nullptr, sizeof(TBoxState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) Process.Box = new (memory) TBoxState{};
    if (!Process.ForkHooksInstalled)
        Process.ForkHooksInstalled = pthread_atfork(BeforeFork, nullptr, AfterForkInChild) == 0;
    TakeSignal(Process.BrokenPipe, OnBrokenPipe, SA_RESTART, TTakeOver::FromDefault);
    // Only where nothing else (a sanitizer, say) watches for crashes already. Reset as it runs, so
    // that a crash it does not take for a lost display ends the process as the default would.
    for (TSignalSlot& slot : Process.Crash)
        TakeSignal(slot, OnCrash, SA_RESETHAND | SA_NODEFER, TTakeOver::FromDefault);
    // The quit signals from here on, before SDL_Init: one that comes while the display is being
    // opened or the window made must hold back every later box, as one that comes later does. A
    // signal ignored from the start (SIGINT for a program started in the background) stays
    // ignored. Held back on this thread until start-up is over (EndStartUp), so that they are
    // handled on the deadline's thread meanwhile, whatever this one waits on.
    if (Process.Box == nullptr) return;
    sigset_t quit = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &quit, &Process.MaskBeforeStart);
    Process.QuitHeld = true;
    for (std::size_t i = 0; i < Process.Quit.size(); ++i) {
        struct sigaction before {};
        sigaction(Process.Quit[i].Signal, nullptr, &before);
        Process.QuitDefaultBeforeSdl[i] = (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL;
    }
    // SDL's handlers, which queue the quit event the message loop ends with, come with its event
    // subsystem.
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    for (TSignalSlot& slot : Process.Quit)
        TakeSignal(slot, OnQuitSignal, 0, TTakeOver::UnlessIgnored);
    if (sem_init(&Process.QuitPosted, 0, 0) == 0) {
        Process.Releasing = false;
        Process.QuitDeadlineRunning =
            pthread_create(&Process.QuitDeadline, nullptr, WatchQuitDeadline, nullptr) == 0;
        if (!Process.QuitDeadlineRunning) sem_destroy(&Process.QuitPosted);
    }
    if (!Process.QuitDeadlineRunning) EndStartUp();
}

void EndStartUp()
{
    if (!Process.QuitHeld) return;
    Process.QuitHeld = false;
    // Those the caller held back stay held back.
    sigset_t quit = QuitSignals();
    for (const int signal : {SIGTERM, SIGINT})
        if (sigismember(&Process.MaskBeforeStart, signal) == 1) sigdelset(&quit, signal);
    pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
}

void CloseUnixProcess()
{
    if (Process.Users == 0 || --Process.Users > 0) return;
    EndStartUp();
    ReleaseQuitSignals();
    if (Process.QuitDeadlineRunning) {
        Process.QuitDeadlineRunning = false;
        Process.Releasing = true;
        sem_post(&Process.QuitPosted);
        pthread_join(Process.QuitDeadline, nullptr);
        sem_destroy(&Process.QuitPosted);
    }
    // Undoes the start above; nothing once SDL_Quit has run.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    // Where the running window system did not give them back before SDL closed (one that shows
    // nothing), SDL's handlers came back after SDL had gone: the default goes back instead.
    for (std::size_t i = 0; i < Process.Quit.size(); ++i) {
        struct sigaction current {};
        if (!Process.QuitDefaultBeforeSdl[i] || SDL_WasInit(SDL_INIT_EVENTS) != 0 ||
            sigaction(Process.Quit[i].Signal, nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == Process.Quit[i].Previous.sa_handler && current.sa_handler != SIG_DFL &&
            current.sa_handler != SIG_IGN)
            signal(Process.Quit[i].Signal, SIG_DFL);
    }
    for (auto slot = Process.Crash.rbegin(); slot != Process.Crash.rend(); ++slot)
        GiveBackSignal(*slot);
    GiveBackSignal(Process.BrokenPipe);
    if (TBoxState* box = Process.Box) {
        Process.Box = nullptr;
        box->~TBoxState();
        munmap(box, sizeof(TBoxState));
    }
}

void ReleaseQuitSignals()
{
    for (auto slot = Process.Quit.rbegin(); slot != Process.Quit.rend(); ++slot)
        GiveBackSignal(*slot);
}

} // namespace platform
