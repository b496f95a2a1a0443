#include "platform/ModalBox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <new>
#endif

namespace platform {

#if defined(__linux__)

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
struct sigaction Ours {};
struct sigaction PreviousTerm {};
struct sigaction PreviousInt {};

void BeforeFork()
{
    ForkingPid = getpid();
}

void InChild()
{
    // Dies with the process that forked it; if that has already gone, goes at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != ForkingPid) _exit(EXIT_FAILURE);
    if (ForkingPid != ProgramPid || State->Up.load() == 0) return;
    State->Child.store(getpid());
    // SDL tries the next way of showing a box when one fails; after a quit signal, or once the
    // display has gone, none would be seen.
    if (State->Quit.load() != 0 || State->DisplayLost.load() != 0) _exit(EXIT_FAILURE);
}

void OnQuitSignal(int Signal)
{
    const int savedErrno = errno;
    // A box's child gets the terminal's Ctrl+C too; it has nothing to clean up.
    if (getpid() != ProgramPid) _exit(EXIT_FAILURE);
    State->Quit.store(1);
    if (State->Up.load() != 0) {
        const pid_t child = State->Child.load();
        if (child > 0) kill(child, SIGKILL);
    }
    // SDL's handler queues the quit event the message loop ends with. It puts itself back in
    // place as it runs, so this one is put back after it.
    const struct sigaction& previous = Signal == SIGINT ? PreviousInt : PreviousTerm;
    if (previous.sa_handler == SIG_DFL) {
        signal(Signal, SIG_DFL);
        raise(Signal);
    } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(Signal);
    }
    sigaction(Signal, &Ours, nullptr);
    errno = savedErrno;
}

} // namespace

void InstallBoxGuards()
{
    if (State != nullptr) return;
    void* memory =
        mmap(nullptr, sizeof(TBoxState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    State = new (memory) TBoxState{};
    ProgramPid = getpid();
    pthread_atfork(BeforeFork, nullptr, InChild);
    Ours.sa_handler = OnQuitSignal;
    sigemptyset(&Ours.sa_mask);
    Ours.sa_flags = 0;
    // A signal ignored from the start (SIGINT for a program started in the background) stays
    // ignored.
    sigaction(SIGTERM, nullptr, &PreviousTerm);
    sigaction(SIGINT, nullptr, &PreviousInt);
    if (PreviousTerm.sa_handler != SIG_IGN) sigaction(SIGTERM, &Ours, nullptr);
    if (PreviousInt.sa_handler != SIG_IGN) sigaction(SIGINT, &Ours, nullptr);
}

TBoxUp::TBoxUp()
{
    if (State == nullptr) return;
    State->Child.store(0);
    State->DisplayLost.store(0);
    State->Up.store(1);
}

TBoxUp::~TBoxUp()
{
    if (State == nullptr) return;
    State->Up.store(0);
    State->Child.store(0);
}

std::string TBoxUp::LostDisplay() const
{
    if (State == nullptr || State->DisplayLost.load() == 0) return {};
    return std::string(State->Cause, strnlen(State->Cause, sizeof State->Cause));
}

bool QuitRequested()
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

#else

void InstallBoxGuards() {}
TBoxUp::TBoxUp() = default;
TBoxUp::~TBoxUp() = default;
std::string TBoxUp::LostDisplay() const
{
    return {};
}
bool QuitRequested()
{
    return false;
}
bool InBoxChild()
{
    return false;
}
void ExitBoxChildForLostDisplay(const std::string& /*Cause*/)
{
    std::_Exit(EXIT_FAILURE);
}

#endif

} // namespace platform
