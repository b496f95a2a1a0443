#include "platform/x11/X11.h"

#include "platform/DisplayErrors.h"
#include "platform/DisplayLoss.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "platform/unix/WindowInfo.h"

#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ranges>
#include <string>

namespace platform {

namespace {

// Beyond this many, errors outside a step are counted but not written out.
constexpr unsigned long MaxErrorsShown = 10;

int RecordError(Display* Connection, XErrorEvent* Error)
{
    const unsigned long count = CountDisplayError();
    if (count == 0 || count > MaxErrorsShown) return 0;
    char text[256] = {};
    XGetErrorText(Connection, Error->error_code, text, sizeof text);
    std::fprintf(stderr, "%s: the X server answered an error (%s) to request %u.%u; carrying on\n",
                 ProgramName().c_str(), Printable(text).c_str(), static_cast<unsigned>(Error->request_code),
                 static_cast<unsigned>(Error->minor_code));
    return 0;
}

// Xlib's errno is whatever the last system call left when it gives up on a connection, so it
// says nothing about why; what is known is that the server is no longer there.
std::string LostCause(Display* Connection)
{
    const char* name = Connection != nullptr ? DisplayString(Connection) : "";
    return std::string("X server ") + name + " closed the connection";
}

// Xlib ends the process when this returns, so it never does.
int LoseConnection(Display* Connection)
{
    const std::string cause = LostCause(Connection);
    // A message box's child process shares this handler; it lets the program report the loss.
    if (InBoxChild()) ExitBoxChildForLostDisplay(cause);
    ExitForLostDisplay(cause);
}

// The connection SDL's windows live on, and the line to write if it breaks under a library that
// then crashes: made in advance, as a signal handler can only write it.
std::atomic<int> ConnectionFd{-1};
char LostLine[512] = {};
std::size_t LostLineLength = 0;

// The GL driver reads replies from the X server without checking for none, so a server that
// goes while the GL set-up is talking to it makes the driver crash. That is a lost display too.
// Any other crash stays a crash, ended by the same signal: the handler was reset as it ran, so
// raising the signal again (it is not blocked in its handler) lets its default action end the
// process, whether a fault brought it or a signal sent from outside.
void OnCrash(int Signal)
{
    if (ConnectionFd >= 0 && PeerClosed(ConnectionFd)) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, LostLine, LostLineLength);
        _exit(EXIT_FAILURE);
    }
    raise(Signal);
}

// A write to a closed connection then fails with EPIPE, which Xlib reports as a lost connection,
// instead of the signal ending the process silently. Unlike ignoring it, a handler does not pass
// on to programs started from here.
void OnBrokenPipe(int /*Signal*/) {}

// The handlers in place before Prepare, put back by Release.
XErrorHandler PreviousErrorHandler = nullptr;
XIOErrorHandler PreviousIOErrorHandler = nullptr;

struct TSignalHandler {
    int Signal;
    void (*Handler)(int);
    unsigned Flags;
    bool Installed = false;
    struct sigaction Previous {};
};

TSignalHandler SignalHandlers[] = {
    {SIGPIPE, OnBrokenPipe, SA_RESTART},
    // Only where nothing else (a sanitizer, say) watches for crashes already.
    {SIGSEGV, OnCrash, SA_RESETHAND | SA_NODEFER},
    {SIGBUS, OnCrash, SA_RESETHAND | SA_NODEFER},
};

void InstallIfDefault(TSignalHandler& Entry)
{
    sigaction(Entry.Signal, nullptr, &Entry.Previous);
    if ((Entry.Previous.sa_flags & SA_SIGINFO) != 0 || Entry.Previous.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = Entry.Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(Entry.Flags);
    Entry.Installed = sigaction(Entry.Signal, &action, nullptr) == 0;
}

// Puts the previous handler back, unless another has taken ours' place since (or a crash reset
// ours as it ran).
void Restore(TSignalHandler& Entry)
{
    if (!Entry.Installed) return;
    Entry.Installed = false;
    struct sigaction current {};
    sigaction(Entry.Signal, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == Entry.Handler)
        sigaction(Entry.Signal, &Entry.Previous, nullptr);
}

Display* ConnectionOf(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (Window == nullptr || SDL_GetWindowWMInfo(Window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

} // namespace

bool PeerClosed(int Fd)
{
    // Asking for no data: only the end of the stream and errors are reported, even when bytes
    // the server sent before it went are still unread (a read would find those first).
    pollfd entry{Fd, POLLRDHUP, 0};
    if (poll(&entry, 1, 0) < 0) return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TX11::Prepare()
{
    // The desktop knows the program by one name on both window systems, the name of its desktop
    // entry and icons, whatever the program file is called: the X11 window class (SDL 2.26 takes
    // it from this variable only). One the caller has set is left alone.
    setenv("SDL_VIDEO_X11_WMCLASS", "starfield", 0);
    PreviousErrorHandler = XSetErrorHandler(RecordError);
    PreviousIOErrorHandler = XSetIOErrorHandler(LoseConnection);
    for (TSignalHandler& entry : SignalHandlers)
        InstallIfDefault(entry);
}

void TX11::Release()
{
    for (TSignalHandler& entry : SignalHandlers | std::views::reverse)
        Restore(entry);
    XSetIOErrorHandler(PreviousIOErrorHandler);
    XSetErrorHandler(PreviousErrorHandler);
}

void TX11::WindowMade(SDL_Window* Window)
{
    Display* connection = ConnectionOf(Window);
    if (ConnectionFd >= 0 || connection == nullptr) return;
    const std::string line = LostDisplayLine(LostCause(connection));
    LostLineLength = std::min(line.size(), sizeof LostLine);
    std::memcpy(LostLine, line.data(), LostLineLength);
    ConnectionFd = ConnectionNumber(connection);
}

void TX11::Close()
{
    // SDL is about to close the connection.
    ConnectionFd = -1;
    TBoxChildWindowSystem::Close();
}

void TX11::Sync(SDL_Window* Window)
{
    if (Display* connection = ConnectionOf(Window)) XSync(connection, False);
}

} // namespace platform
