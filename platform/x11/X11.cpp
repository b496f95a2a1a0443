#include "platform/x11/X11.h"

#include "platform/DisplayErrors.h"
#include "platform/DisplayLoss.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "platform/unix/CrashGuard.h"
#include "platform/unix/WindowInfo.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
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

Display* ConnectionOf(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    return WindowInfo(Window, SDL_SYSWM_X11, info) ? info.info.x11.display : nullptr;
}

} // namespace

void TX11::Prepare()
{
    NameTheProgram("SDL_VIDEO_X11_WMCLASS");
    PreviousErrorHandler_ = XSetErrorHandler(RecordError);
    PreviousIOErrorHandler_ = XSetIOErrorHandler(LoseConnection);
    TBoxChildWindowSystem::Prepare();
}

void TX11::Release()
{
    TBoxChildWindowSystem::Release();
    XSetIOErrorHandler(PreviousIOErrorHandler_);
    XSetErrorHandler(PreviousErrorHandler_);
}

void TX11::WindowMade(SDL_Window* Window)
{
    Display* connection = ConnectionOf(Window);
    if (GuardedFd_ >= 0 || connection == nullptr) return;
    GuardedFd_ = ConnectionNumber(connection);
    GuardConnection(GuardedFd_, LostCause(connection));
}

void TX11::Close()
{
    // SDL is about to close the connection.
    ForgetConnection(GuardedFd_);
    GuardedFd_ = -1;
    TBoxChildWindowSystem::Close();
}

void TX11::Sync(SDL_Window* Window)
{
    if (Display* connection = ConnectionOf(Window)) XSync(connection, False);
}

} // namespace platform
