#include "platform/unix/BoxChild.h"

#include "platform/DisplayLoss.h"
#include "platform/unix/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Ends the process by Signal, as its default action would. The signal is blocked inside its own
// handler, so once the default is back in place it is raised and let through: it is delivered
// there and then, and nothing after that runs.
[[noreturn]] void DieBy(int Signal)
{
    signal(Signal, SIG_DFL);
    raise(Signal);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, Signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    _exit(128 + Signal);
}

// While alive, a box is being shown: a quit signal ends the child that shows it.
class TBoxUp {
public:
    explicit TBoxUp(TBoxState& Box) : Box_(Box)
    {
        Box_.Child.store(0);
        Box_.DisplayLost.store(0);
        Box_.Up.store(1);
    }
    ~TBoxUp()
    {
        Box_.Up.store(0);
        Box_.Child.store(0);
    }
    TBoxUp(const TBoxUp&) = delete;
    TBoxUp& operator=(const TBoxUp&) = delete;

    // Why the box's child lost the display, or empty if it did not.
    std::string LostDisplay() const
    {
        if (Box_.DisplayLost.load() == 0) return {};
        return std::string(Box_.Cause, strnlen(Box_.Cause, sizeof Box_.Cause));
    }

private:
    TBoxState& Box_;
};

} // namespace

void BeforeFork()
{
    UnixProcess().ForkingPid = getpid();
}

void AfterForkInChild()
{
    // Only a box's child, forked by the program itself while a box is up; other children of the
    // process (a library's) are left as they are.
    const TUnixProcess& process = UnixProcess();
    TBoxState* box = process.Box;
    if (box == nullptr || process.ForkingPid != process.ProgramPid || box->Up.load() == 0) return;
    // Dies with the program; if that has already gone, goes at once. The signal comes when the
    // thread that forked ends: boxes are shown from the main thread, which lasts as long as the
    // program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != process.ForkingPid) _exit(EXIT_FAILURE);
    box->Child.store(getpid());
    // What the box's child runs gets the quit signals as a program started from a shell would.
    EndStartUp();
    // SDL tries the next way of showing a box when one fails; after a quit signal, or once the
    // display has gone, none would be seen.
    if (box->Quit.load() != 0 || box->DisplayLost.load() != 0) _exit(EXIT_FAILURE);
    // What the box's child says on standard error (zenity's "Gdk-Message: ... Broken pipe" as the
    // compositor goes) is not the program's word: what went wrong, the program says itself.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

void OnQuitSignal(int Signal, siginfo_t* Info, void* Context)
{
    const int savedErrno = errno;
    TUnixProcess& process = UnixProcess();
    // A box's child gets the terminal's Ctrl+C too; it has nothing to clean up.
    if (getpid() != process.ProgramPid) _exit(EXIT_FAILURE);
    // The program's own shutdown takes a fraction of a second; whatever it waits on instead (a
    // read that never returns, a display server that does not answer), the signal ends it some
    // seconds later.
    int none = 0;
    process.QuitSignal.compare_exchange_strong(none, Signal);
    if (process.QuitDeadlineRunning) sem_post(&process.QuitPosted);
    if (TBoxState* box = process.Box) {
        box->Quit.store(1);
        if (box->Up.load() != 0) {
            const pid_t child = box->Child.load();
            if (child > 0) kill(child, SIGKILL);
        }
    }
    // Then whatever was there before: SDL's handler queues the quit event the message loop ends
    // with. It puts itself back in place as it runs, so this one is put back after it.
    const TSignalSlot& slot = Signal == SIGINT ? process.Quit[1] : process.Quit[0];
    const struct sigaction& previous = slot.Previous;
    if ((previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(Signal, Info, Context);
    else if (previous.sa_handler == SIG_DFL)
        DieBy(Signal);
    else if (previous.sa_handler != SIG_IGN)
        previous.sa_handler(Signal);
    sigaction(Signal, &slot.Ours, nullptr);
    errno = savedErrno;
}

void TBoxChildWindowSystem::Prepare()
{
    OpenUnixProcess();
}

void TBoxChildWindowSystem::Release()
{
    CloseUnixProcess();
}

void TBoxChildWindowSystem::FirstShown(SDL_Window* /*Window*/, bool /*HasPixelFormat*/)
{
    EndStartUp();
}

void TBoxChildWindowSystem::Close()
{
    ReleaseQuitSignals();
}

int TBoxChildWindowSystem::ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text)
{
    TBoxState* state = UnixProcess().Box;
    if (state == nullptr) return TWindowSystem::ShowBox(Flags, Caption, Text);
    // Blocks in the box's own loop until it is dismissed.
    const TBoxUp box(*state);
    const int result = TWindowSystem::ShowBox(Flags, Caption, Text);
    if (const std::string lost = box.LostDisplay(); !lost.empty()) ExitForLostDisplay(lost);
    return result;
}

bool TBoxChildWindowSystem::QuitRequested() const
{
    const TBoxState* box = UnixProcess().Box;
    return box != nullptr && box->Quit.load() != 0;
}

bool InBoxChild()
{
    const TUnixProcess& process = UnixProcess();
    return process.Box != nullptr && getpid() != process.ProgramPid;
}

void ExitBoxChildForLostDisplay(const std::string& Cause)
{
    if (TBoxState* box = UnixProcess().Box) {
        const std::size_t length = std::min(Cause.size(), sizeof box->Cause - 1);
        std::memcpy(box->Cause, Cause.data(), length);
        box->Cause[length] = '\0';
        box->DisplayLost.store(1);
    }
    _exit(EXIT_FAILURE);
}

} // namespace platform
