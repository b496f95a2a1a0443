#include "platform/unix/CrashGuard.h"

#include "platform/DisplayLoss.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// One per window system: the descriptor, and the line to write, made in advance, as a signal
// handler can only write it.
struct TConnection {
    std::atomic<int> Fd{-1};
    char Line[512] = {};
    std::atomic<std::size_t> Length{0};
};
std::array<TConnection, 2> Connections;

// The guarded connection whose far end has closed, or null.
const TConnection* ClosedConnection()
{
    for (const TConnection& connection : Connections) {
        const int fd = connection.Fd.load();
        if (fd >= 0 && PeerClosed(fd)) return &connection;
    }
    return nullptr;
}

// A lost display ends the process with its line. A dying server closes its connections one after
// the other, so the one a library crashed on may have closed an instant before the one guarded
// here: a crash waits a tenth of a second for that. Any other crash stays a crash, ended by the
// same signal: the handler was reset as it ran, so raising the signal again (it is not blocked in
// its handler) lets its default action end the process, whether a fault brought it or a signal
// sent from outside.
void OnCrash(int Signal)
{
    const TConnection* closed = ClosedConnection();
    if (closed == nullptr) {
        std::array<pollfd, std::tuple_size_v<decltype(Connections)>> entries{};
        bool any = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {Connections[i].Fd.load(), POLLRDHUP, 0};
            any = any || entries[i].fd >= 0;
        }
        if (any) {
            poll(entries.data(), entries.size(), 100);
            closed = ClosedConnection();
        }
    }
    if (closed == nullptr) {
        raise(Signal);
        return;
    }
    // Another thread may be reporting the same loss: it ends the process.
    if (!ClaimLastWords())
        for (;;)
            pause();
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, closed->Line, closed->Length.load());
    _exit(EXIT_FAILURE);
}

struct TSignalHandler {
    int Signal;
    bool Installed = false;
    struct sigaction Previous {};
};
TSignalHandler SignalHandlers[] = {{SIGSEGV}, {SIGBUS}};
int Installs = 0;

} // namespace

void InstallCrashGuard()
{
    if (Installs++ > 0) return;
    for (TSignalHandler& entry : SignalHandlers) {
        sigaction(entry.Signal, nullptr, &entry.Previous);
        if ((entry.Previous.sa_flags & SA_SIGINFO) != 0 || entry.Previous.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = OnCrash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        entry.Installed = sigaction(entry.Signal, &action, nullptr) == 0;
    }
}

void ReleaseCrashGuard()
{
    if (Installs == 0 || --Installs > 0) return;
    for (TSignalHandler& entry : SignalHandlers) {
        if (!entry.Installed) continue;
        entry.Installed = false;
        // Put back unless another has taken ours' place since (or a crash reset ours as it ran).
        struct sigaction current {};
        sigaction(entry.Signal, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == OnCrash)
            sigaction(entry.Signal, &entry.Previous, nullptr);
    }
}

void GuardConnection(TGuardedConnection Which, int Fd, const std::string& Cause)
{
    TConnection& connection = Connections[static_cast<std::size_t>(Which)];
    connection.Fd.store(-1);
    if (Fd < 0) return;
    const std::string line = LostDisplayLine(Cause);
    connection.Length.store(std::min(line.size(), sizeof connection.Line));
    std::memcpy(connection.Line, line.data(), connection.Length.load());
    connection.Fd.store(Fd);
}

bool PeerClosed(int Fd)
{
    // Asking for no data: only the end of the stream and errors are reported, even when bytes
    // the server sent before it went are still unread (a read would find those first).
    pollfd entry{Fd, POLLRDHUP, 0};
    if (poll(&entry, 1, 0) < 0) return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace platform
