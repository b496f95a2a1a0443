#include "platform/x11/X11.h"

#include "platform/DisplayErrors.h"
#include "platform/DisplayLoss.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "platform/unix/CrashGuard.h"
#include "platform/unix/WindowInfo.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

// Beyond this many, errors outside a step are counted but not written out.
constexpr unsigned long MaxErrorsShown = 10;

// The program's window, and whether another client has destroyed it (xdotool windowclose, say):
// what is done to a window that is no longer there fails, and says nothing worth saying.
struct TKeptWindow {
    Window Id = 0;
    Uint32 SdlId = 0;
    bool Destroyed = false;
};
TKeptWindow Kept;

// The program's window is gone: it is closed as a close request closes it.
void CloseDestroyedWindow()
{
    if (Kept.Destroyed) return;
    Kept.Destroyed = true;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = Kept.SdlId;
    SDL_PushEvent(&close);
}

int RecordError(Display* Connection, XErrorEvent* Error)
{
    const unsigned long count = CountDisplayError();
    // The server says so of a request made after the window went, before its word that the
    // window went has been read; no request of the program's names a window it destroyed.
    if (Kept.Id != 0 && Error->resourceid == Kept.Id &&
        (Error->error_code == BadWindow || Error->error_code == BadDrawable)) {
        CloseDestroyedWindow();
        return 0;
    }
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

// Whether the X server on the other end of Fd answers a connection's first request: a server
// that is going away may still take a connection it will never answer.
bool Answers(int Fd)
{
    // Little-endian, protocol 11.0, no authorization: any answer, refusal included, will do.
    static constexpr char Setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (send(Fd, Setup, sizeof Setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof Setup)) return false;
    pollfd entry{Fd, POLLIN, 0};
    constexpr int AnswerMilliseconds = 1000;
    char first = 0;
    return poll(&entry, 1, AnswerMilliseconds) == 1 && recv(Fd, &first, 1, 0) == 1;
}

// The process on the other end of a local socket, as it was when the socket connected; 0 if not
// known (a connection over the network).
pid_t PeerProcess(int Fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// Whether the X server process Server, named Name (":N", ":N.S", "unix:N"), still answers on its
// local socket: one that closed the program's connection and runs on closed it for this program
// alone, as it does when another client asks it to (XKillClient, which xkill sends). Another
// server that has taken the same name since is not it. A server over the network is not asked.
bool ServerRunsOn(const std::string& Name, pid_t Server)
{
    if (Server <= 0) return false;
    std::string name = Name.rfind("unix:", 0) == 0 ? Name.substr(4) : Name;
    if (name.size() < 2 || name[0] != ':') return false;
    const std::string number =
        name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    // The abstract name first (as Xlib tries it), then the file.
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                                   (abstract ? 0 : 1));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                             PeerProcess(fd) == Server && Answers(fd);
        close(fd);
        if (answers) return true;
    }
    return false;
}

// Why the connection Fd to the server named Name has gone, as far as can be told from here.
std::string ClosedCause(const std::string& Name, int Fd)
{
    if (ServerRunsOn(Name, PeerProcess(Fd)))
        return "X server " + Name +
               " closed this program's connection and runs on; another client had it closed";
    return "X server " + Name + " closed the connection";
}

// Xlib ends the process when this returns, so it never does.
int LoseConnection(Display* Connection)
{
    const std::string cause = Connection != nullptr
                                  ? ClosedCause(DisplayString(Connection), ConnectionNumber(Connection))
                                  : LostCause(Connection);
    // A message box's child process shares this handler; it lets the program report the loss.
    if (InBoxChild()) ExitBoxChildForLostDisplay(cause);
    ExitForLostDisplay(cause);
}

Display* ConnectionOf(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    return WindowInfo(Window, SDL_SYSWM_X11, info) ? info.info.x11.display : nullptr;
}

// SDL 2.26 passes over the server's word that a window has been destroyed: the program would
// live on with no window, which can no longer get a key or a close request. The program's window
// destroyed by another client is closed, as a window manager's close button closes it. The
// events X11 sends come here as SDL's window-system events (which are not queued).
int OnEvent(void* /*Unused*/, SDL_Event* Event)
{
    if (Event->type != SDL_SYSWMEVENT) return 1;
    const SDL_SysWMmsg* message = Event->syswm.msg;
    if (message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
        message->msg.x11.event.type == DestroyNotify &&
        message->msg.x11.event.xdestroywindow.window == Kept.Id && Kept.Id != 0)
        CloseDestroyedWindow();
    return 0;
}

} // namespace

void TX11::Prepare()
{
    // The desktop knows the program by one name on both window systems, the name of its desktop
    // entry and icons, whatever the program file is called: the X11 window class (SDL 2.26 takes
    // it from this variable only). One the caller has set is left alone.
    setenv("SDL_VIDEO_X11_WMCLASS", "starfield", 0);
    PreviousErrorHandler_ = XSetErrorHandler(RecordError);
    PreviousIOErrorHandler_ = XSetIOErrorHandler(LoseConnection);
    TBoxChildWindowSystem::Prepare();
}

void TX11::Release()
{
    TBoxChildWindowSystem::Release();
    XSetIOErrorHandler(PreviousIOErrorHandler_);
    XSetErrorHandler(PreviousErrorHandler_);
    // The errors of the connection's last requests (the window destroyed as SDL quits) have come.
    Kept = {};
}

void TX11::WindowMade(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    if (WindowInfo(Window, SDL_SYSWM_X11, info))
        Kept = {info.info.x11.window, SDL_GetWindowID(Window), false};
    Display* connection = ConnectionOf(Window);
    if (GuardedFd_ >= 0 || connection == nullptr) return;
    GuardedFd_ = ConnectionNumber(connection);
    DisplayName_ = DisplayString(connection);
    GuardConnection(GuardedFd_, LostCause(connection));
}

void TX11::Open()
{
    SDL_SetEventFilter(OnEvent, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

int TX11::ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text)
{
    int stop[2] = {-1, -1};
    if (GuardedFd_ < 0 || pipe2(stop, O_CLOEXEC) != 0)
        return TBoxChildWindowSystem::ShowBox(Flags, Caption, Text);
    // The box's child has a connection of its own, so the program's own going (closed by the
    // server for this program alone) would leave the box waiting for its OK: while it is up, the
    // program's connection is watched, and its end ends the program, box and all.
    std::thread watcher([fd = GuardedFd_, stopFd = stop[0], name = DisplayName_] {
        pollfd entries[2] = {{fd, POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
        for (;;) {
            entries[0].revents = entries[1].revents = 0;
            const int ready = poll(entries, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0 && entries[1].revents == 0 &&
                (entries[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                ExitForLostDisplay(ClosedCause(name, fd));
            return;
        }
    });
    const int result = TBoxChildWindowSystem::ShowBox(Flags, Caption, Text);
    const char word = 0;
    [[maybe_unused]] const ssize_t written = write(stop[1], &word, 1);
    watcher.join();
    close(stop[0]);
    close(stop[1]);
    return result;
}

void TX11::Close()
{
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    SDL_SetEventFilter(nullptr, nullptr);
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
