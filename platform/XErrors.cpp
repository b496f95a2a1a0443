#include "platform/XErrors.h"

#include "platform/DisplayLoss.h"
#include "platform/ModalBox.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"

#if defined(STARFIELD_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

std::atomic<unsigned long> ErrorCount{0};
std::atomic<int> ScopeDepth{0};

#if defined(STARFIELD_X11)

// Beyond this many, errors outside a step are counted but not written out.
constexpr unsigned long MaxErrorsShown = 10;

int RecordError(Display* Connection, XErrorEvent* Error)
{
    const unsigned long count = ++ErrorCount;
    if (ScopeDepth.load() > 0 || count > MaxErrorsShown) return 0;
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

bool ConnectionBroken()
{
    char byte = 0;
    const ssize_t count = recv(ConnectionFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// The GL driver reads replies from the X server without checking for none, so a server that
// goes while the GL set-up is talking to it makes the driver crash. That is a lost display too;
// any other crash goes on as a crash (the handler is reset as it runs, so the fault recurs).
void OnCrash(int /*Signal*/)
{
    if (ConnectionFd < 0 || !ConnectionBroken()) return;
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, LostLine, LostLineLength);
    _exit(EXIT_FAILURE);
}

// A write to a closed connection then fails with EPIPE, which Xlib reports as a lost connection,
// instead of the signal ending the process silently. Unlike ignoring it, a handler does not pass
// on to programs started from here.
void OnBrokenPipe(int /*Signal*/) {}

void InstallIfDefault(int Signal, void (*Handler)(int), int Flags)
{
    struct sigaction current {};
    sigaction(Signal, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = Flags;
    sigaction(Signal, &action, nullptr);
}

#endif

} // namespace

void InstallXErrorHandlers()
{
#if defined(STARFIELD_X11)
    XSetErrorHandler(RecordError);
    XSetIOErrorHandler(LoseConnection);
    InstallIfDefault(SIGPIPE, OnBrokenPipe, SA_RESTART);
    // Only where nothing else (a sanitizer, say) watches for crashes already.
    InstallIfDefault(SIGSEGV, OnCrash, SA_RESETHAND | SA_NODEFER);
    InstallIfDefault(SIGBUS, OnCrash, SA_RESETHAND | SA_NODEFER);
#endif
}

void NoteConnection(SDL_Window* Window)
{
#if defined(STARFIELD_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (ConnectionFd >= 0 || Window == nullptr || SDL_GetWindowWMInfo(Window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return;
    Display* connection = info.info.x11.display;
    const std::string line = LostDisplayLine(LostCause(connection));
    LostLineLength = std::min(line.size(), sizeof LostLine);
    std::memcpy(LostLine, line.data(), LostLineLength);
    ConnectionFd = ConnectionNumber(connection);
#else
    (void)Window;
#endif
}

void ForgetConnection()
{
#if defined(STARFIELD_X11)
    ConnectionFd = -1;
#endif
}

TXErrorScope::TXErrorScope() : ErrorsBefore_(ErrorCount.load())
{
    ++ScopeDepth;
}

TXErrorScope::~TXErrorScope()
{
    --ScopeDepth;
}

bool TXErrorScope::Failed(SDL_Window* Window) const
{
#if defined(STARFIELD_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (Window != nullptr && SDL_GetWindowWMInfo(Window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);
#else
    (void)Window;
#endif
    return ErrorCount.load() != ErrorsBefore_;
}

} // namespace platform
