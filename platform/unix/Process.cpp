#include "platform/unix/Process.h"

#include "platform/unix/BoxChild.h"
#include "platform/unix/CrashGuard.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace platform {

namespace {

TUnixProcess Process;

// A write to a closed connection then fails with EPIPE, which Xlib reports as a lost connection,
// instead of the signal ending the process silently. Unlike ignoring it, a handler does not pass
// on to programs started from here.
void OnBrokenPipe(int /*Signal*/) {}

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
}

void CloseUnixProcess()
{
    if (Process.Users == 0 || --Process.Users > 0) return;
    for (auto slot = Process.Crash.rbegin(); slot != Process.Crash.rend(); ++slot)
        GiveBackSignal(*slot);
    GiveBackSignal(Process.BrokenPipe);
    if (TBoxState* box = Process.Box) {
        Process.Box = nullptr;
        box->~TBoxState();
        munmap(box, sizeof(TBoxState));
    }
}

void GuardQuitSignals()
{
    // A signal ignored from the start (SIGINT for a program started in the background) stays
    // ignored.
    if (Process.Box == nullptr) return;
    for (TSignalSlot& slot : Process.Quit)
        TakeSignal(slot, OnQuitSignal, 0, TTakeOver::UnlessIgnored);
}

void ReleaseQuitSignals()
{
    for (auto slot = Process.Quit.rbegin(); slot != Process.Quit.rend(); ++slot)
        GiveBackSignal(*slot);
}

} // namespace platform
