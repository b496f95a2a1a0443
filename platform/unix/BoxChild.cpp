#include "platform/unix/BoxChild.h"

#include "platform/DisplayLoss.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

namespace {

// Shared between the program and its children (a mapping, not a copy), so a signal handler
// in the program can reach the child showing the box and the child can leave word behind.
struct TBoxState {
    std::atomic<int> Up;
    std::atomic<pid_t> Child;
    std::atomic<int> Quit;
    std::atomic<int> DisplayLost;
    char Cause[256];
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

TBoxState* State = nullptr;
pid_t ProgramPid = 0;
// The process that is forking, noted before the fork so the child can tell whether its
// parent has already gone.
pid_t ForkingPid = 0;
bool ForkHooksInstalled = false;
struct sigaction Ours {};
struct sigaction PreviousTerm {};
struct sigaction PreviousInt {};

void BeforeFork()
{
    ForkingPid = getpid();
}

void InChild()
{
    // Only a box's child, forked by the program itself while a box is up; other children of the
    // process (a library's) are left as they are.
    if (State == nullptr || ForkingPid != ProgramPid || State->Up.load() == 0) return;
    // Dies with the program; if that has already gone, goes at once. The signal comes when the
    // thread that forked ends: boxes are shown from the main thread, which lasts as long as the
    // program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != ForkingPid) _exit(EXIT_FAILURE);
    State->Child.store(getpid());
    // SDL tries the next way of showing a box when one fails; after a quit signal, or once the
    // display has gone, none would be seen.
    if (State->Quit.load() != 0 || State->DisplayLost.load() != 0) _exit(EXIT_FAILURE);
    // What the box's child says on standard error (zenity's "Gdk-Message: ... Broken pipe" as the
    // compositor goes) is not the program's word: what went wrong, the program says itself.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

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

void OnQuitSignal(int Signal, siginfo_t* Info, void* Context)
{
    const int savedErrno = errno;
    // A box's child gets the terminal's Ctrl+C too; it has nothing to clean up.
    if (getpid() != ProgramPid) _exit(EXIT_FAILURE);
    if (TBoxState* state = State) {
        state->Quit.store(1);
        if (state->Up.load() != 0) {
            const pid_t child = state->Child.load();
            if (child > 0) kill(child, SIGKILL);
        }
    }
    // Then whatever was there before: SDL's handler queues the quit event the message loop ends
    // with. It puts itself back in place as it runs, so this one is put back after it.
    const struct sigaction& previous = Signal == SIGINT ? PreviousInt : PreviousTerm;
    if ((previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(Signal, Info, Context);
    else if (previous.sa_handler == SIG_DFL)
        DieBy(Signal);
    else if (previous.sa_handler != SIG_IGN)
        previous.sa_handler(Signal);
    sigaction(Signal, &Ours, nullptr);
    errno = savedErrno;
}

bool Ignored(const struct sigaction& Action)
{
    return (Action.sa_flags & SA_SIGINFO) == 0 && Action.sa_handler == SIG_IGN;
}

// Puts the previous handler back, unless another has taken ours' place since.
void RestoreIfOurs(int Signal, const struct sigaction& Previous)
{
    struct sigaction current {};
    sigaction(Signal, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnQuitSignal)
        sigaction(Signal, &Previous, nullptr);
}

// While alive, a box is being shown: a quit signal ends the child that shows it.
class TBoxUp {
public:
    TBoxUp()
    {
        State->Child.store(0);
        State->DisplayLost.store(0);
        State->Up.store(1);
    }
    ~TBoxUp()
    {
        State->Up.store(0);
        State->Child.store(0);
    }
    TBoxUp(const TBoxUp&) = delete;
    TBoxUp& operator=(const TBoxUp&) = delete;

    // Why the box's child lost the display, or empty if it did not.
    std::string LostDisplay() const
    {
        if (State->DisplayLost.load() == 0) return {};
        return std::string(State->Cause, strnlen(State->Cause, sizeof State->Cause));
    }
};

} // namespace

void TBoxChildWindowSystem::Open()
{
    if (State != nullptr) return;
    void* memory =
        mmap(nullptr, sizeof(TBoxState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    State = new (memory) TBoxState{};
    ProgramPid = getpid();
    // A fork hook cannot be taken back; once the guards are released it does nothing.
    if (!ForkHooksInstalled) ForkHooksInstalled = pthread_atfork(BeforeFork, nullptr, InChild) == 0;
    Ours.sa_sigaction = OnQuitSignal;
    sigemptyset(&Ours.sa_mask);
    Ours.sa_flags = SA_SIGINFO;
    // A signal ignored from the start (SIGINT for a program started in the background) stays
    // ignored.
    sigaction(SIGTERM, nullptr, &PreviousTerm);
    sigaction(SIGINT, nullptr, &PreviousInt);
    if (!Ignored(PreviousTerm)) sigaction(SIGTERM, &Ours, nullptr);
    if (!Ignored(PreviousInt)) sigaction(SIGINT, &Ours, nullptr);
}

void TBoxChildWindowSystem::Close()
{
    if (State == nullptr) return;
    RestoreIfOurs(SIGINT, PreviousInt);
    RestoreIfOurs(SIGTERM, PreviousTerm);
    TBoxState* state = State;
    State = nullptr;
    state->~TBoxState();
    munmap(state, sizeof(TBoxState));
}

int TBoxChildWindowSystem::ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text)
{
    if (State == nullptr) return TWindowSystem::ShowBox(Flags, Caption, Text);
    // Blocks in the box's own loop until it is dismissed.
    const TBoxUp box;
    const int result = TWindowSystem::ShowBox(Flags, Caption, Text);
    if (const std::string lost = box.LostDisplay(); !lost.empty()) ExitForLostDisplay(lost);
    return result;
}

bool TBoxChildWindowSystem::QuitRequested() const
{
    return State != nullptr && State->Quit.load() != 0;
}

bool InBoxChild()
{
    return State != nullptr && getpid() != ProgramPid;
}

void ExitBoxChildForLostDisplay(const std::string& Cause)
{
    if (State != nullptr) {
        const std::size_t length = std::min(Cause.size(), sizeof State->Cause - 1);
        std::memcpy(State->Cause, Cause.data(), length);
        State->Cause[length] = '\0';
        State->DisplayLost.store(1);
    }
    _exit(EXIT_FAILURE);
}

} // namespace platform
