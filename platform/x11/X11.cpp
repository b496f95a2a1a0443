#include "platform/x11/X11.h"

#include "platform/DisplayErrors.h"
#include "platform/DisplayLoss.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "platform/unix/CrashGuard.h"
#include "platform/unix/WindowInfo.h"

#include <X11/Xlib.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    InstallCrashGuard();
}

void TX11::Release()
{
    ReleaseCrashGuard();
    for (TSignalHandler& entry : SignalHandlers | std::views::reverse)
        Restore(entry);
    XSetIOErrorHandler(PreviousIOErrorHandler);
    XSetErrorHandler(PreviousErrorHandler);
}

void TX11::WindowMade(SDL_Window* Window)
{
    Display* connection = ConnectionOf(Window);
    if (Guarded_ || connection == nullptr) return;
    Guarded_ = true;
    GuardConnection(TGuardedConnection::X11, ConnectionNumber(connection), LostCause(connection));
}

void TX11::Close()
{
    // SDL is about to close the connection.
    Guarded_ = false;
    GuardConnection(TGuardedConnection::X11, -1, {});
    TBoxChildWindowSystem::Close();
}

void TX11::Sync(SDL_Window* Window)
{
    if (Display* connection = ConnectionOf(Window)) XSync(connection, False);
}

} // namespace platform
