#include "platform/unix/CrashGuard.h"

#include "platform/DisplayLoss.h"
#include "platform/unix/Process.h"

#include <poll.h>
#include <signal.h>

#include <array>

namespace platform {

namespace {

using TConnections = decltype(TUnixProcess::Connections);

// The guarded connection whose far end has closed, or null.
const TGuardedConnection* ClosedConnection(const TConnections& Connections)
{
    for (const TGuardedConnection& connection : Connections) {
        const int fd = connection.Fd.load();
        if (fd >= 0 && PeerClosed(fd)) return &connection;
    }
    return nullptr;
}

} // namespace

// A lost display ends the process with its line. A dying server closes its connections one after
// the other, so the one a library crashed on may have closed an instant before the one guarded
// here: a crash waits a tenth of a second for that. Any other crash stays a crash, ended by the
// same signal: the handler was reset as it ran, so raising the signal again (it is not blocked in
// its handler) lets its default action end the process, whether a fault brought it or a signal
// sent from outside.
void OnCrash(int Signal)
{
    const TConnections& connections = UnixProcess().Connections;
    const TGuardedConnection* closed = ClosedConnection(connections);
    if (closed == nullptr) {
        std::array<pollfd, std::tuple_size_v<TConnections>> entries{};
        bool any = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {connections[i].Fd.load(), POLLRDHUP, 0};
            any = any || entries[i].fd >= 0;
        }
        if (any) {
            // One wait for any of them, woken by the first to close (a signal handler may not
            // sleep any other way).
            poll(entries.data(), entries.size(), 100);
            closed = ClosedConnection(connections);
        }
    }
    if (closed == nullptr) {
        raise(Signal);
        return;
    }
    ExitForLostDisplay(closed->Line);
}

void GuardConnection(int Fd, const std::string& Cause)
{
    if (Fd < 0) return;
    for (TGuardedConnection& connection : UnixProcess().Connections) {
        if (connection.Fd.load() >= 0) continue;
        connection.Line = LostDisplayLine(Cause);
        connection.Fd.store(Fd);
        return;
    }
}

void ForgetConnection(int Fd)
{
    if (Fd < 0) return;
    for (TGuardedConnection& connection : UnixProcess().Connections)
        if (connection.Fd.load() == Fd) connection.Fd.store(-1);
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
