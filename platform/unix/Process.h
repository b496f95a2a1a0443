#pragma once

// The process-wide state of the Linux window systems, in one value: the signal dispositions
// they take over, the display connections whose loss a crash is taken for, and the state of the
// box being shown. Internal to platform/.
//
// OpenUnixProcess (each window system's Prepare) sets it up the first time: the shared box
// state, the fork hooks, and the handlers for SIGPIPE, SIGSEGV and SIGBUS, and for SIGTERM and
// SIGINT, which it takes over from SDL's own handlers (SDL's event subsystem, started here for
// them, before SDL_Init) and passes on to them; CloseUnixProcess (each Release) releases it the
// last time, in the reverse order. The running window system gives the quit signals back before
// the video subsystem closes (ReleaseQuitSignals, from Close).

#include "platform/DisplayLoss.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/types.h>

#include <array>
#include <atomic>

namespace platform {

// One signal's handler of ours, and the disposition it replaced.
struct TSignalSlot {
    int Signal;
    struct sigaction Ours {};
    struct sigaction Previous {};
    bool Installed = false;
};

// Where a handler takes a signal over: only from the default action (the handler replaces it),
// or from anything but an ignored signal (the handler passes the signal on to what was there).
enum class TTakeOver { FromDefault, UnlessIgnored };

// Installs Handler (SA_SIGINFO in Flags: a three-argument one) for the slot's signal where When
// allows; true if it did.
bool TakeSignal(TSignalSlot& Slot, void (*Handler)(int), int Flags, TTakeOver When);
bool TakeSignal(TSignalSlot& Slot, void (*Handler)(int, siginfo_t*, void*), int Flags, TTakeOver When);
// Puts the replaced disposition back, unless another handler has taken ours' place since (or
// SA_RESETHAND reset it as it ran).
void GiveBackSignal(TSignalSlot& Slot);

// Shared between the program and its children (a mapping, not a copy), so a signal handler in
// the program can reach the child showing a box and the child can leave word behind.
struct TBoxState {
    std::atomic<int> Up;
    std::atomic<pid_t> Child;
    std::atomic<int> Quit;
    std::atomic<int> DisplayLost;
    char Cause[256];
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// A display connection whose far end closing means that the display is gone, with the line the
// process then ends with (a crash handler can only write it).
struct TGuardedConnection {
    std::atomic<int> Fd{-1};
    TLostDisplayLine Line;
};

struct TUnixProcess {
    // How many window systems have it open.
    int Users = 0;
    pid_t ProgramPid = 0;
    // The process that is forking, noted before the fork so that the child can tell whether its
    // parent has already gone.
    pid_t ForkingPid = 0;
    // A fork hook cannot be taken back; with the state released it does nothing.
    bool ForkHooksInstalled = false;
    // Null when it could not be mapped: boxes are then shown unguarded.
    TBoxState* Box = nullptr;
    TSignalSlot BrokenPipe{SIGPIPE};
    std::array<TSignalSlot, 2> Crash{{{SIGSEGV}, {SIGBUS}}};
    std::array<TSignalSlot, 2> Quit{{{SIGTERM}, {SIGINT}}};
    // Whether each quit signal was at its default before SDL's event subsystem started.
    std::array<bool, 2> QuitDefaultBeforeSdl{};
    // The first quit signal that came, and its deadline's thread: woken by the signal (a
    // semaphore, which a handler may post), it ends the process by that signal if the process has
    // not ended some seconds later. A thread, so that it ends a process whose main thread no
    // handler can interrupt (a read of a file system that waits in the kernel for an answer).
    std::atomic<int> QuitSignal{0};
    sem_t QuitPosted;
    std::atomic<bool> QuitDeadlineRunning{false};
    std::atomic<bool> Releasing{false};
    pthread_t QuitDeadline{};
    // Whether the main thread holds the quit signals back (start-up), and its mask before.
    bool QuitHeld = false;
    sigset_t MaskBeforeStart{};
    std::array<TGuardedConnection, 2> Connections;
};

TUnixProcess& UnixProcess();
void OpenUnixProcess();
void CloseUnixProcess();
void ReleaseQuitSignals();
// Start-up is over (the window is shown): the main thread takes the quit signals again, so that
// they wake the message loop where it waits. Safe to call more than once, and in a child.
void EndStartUp();

} // namespace platform
