#include "platform/wayland/Wayland.h"

#include "platform/Descriptors.h"
#include "platform/DisplayLoss.h"
#include "platform/unix/CrashGuard.h"
#include "platform/unix/WindowInfo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

struct wl_display* DisplayOf(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    return WindowInfo(Window, SDL_SYSWM_WAYLAND, info) ? info.info.wl.display : nullptr;
}

constexpr const char* CompositorGone = "the Wayland compositor closed the connection";

constexpr const char* NoDescriptor = "no file descriptor was left for it: too many open files";

// The lines the process ends with, made before anything may have to say them: from the watcher,
// or from the client library's log callback, under the library's own lock.
struct TLines {
    TLostDisplayLine CompositorGone;
    TLostDisplayLine NoDescriptor;
    TLostDisplayLine NoAnswer;

    // What the client library's error on the connection means.
    const TLostDisplayLine& Of(int Error) const
    {
        return Error == EMFILE || Error == ENFILE ? NoDescriptor : CompositorGone;
    }
};
TLines Lines;

// How long the compositor has to answer SDL's first requests (it takes milliseconds); the time a
// lost display is given to end the program, too.
constexpr int AnswerSeconds = 5;

// What is wrong with the descriptor WAYLAND_SOCKET hands down, if anything: libwayland takes any
// number for a connection, and SDL crashed talking to one that is not a local stream socket (the
// terminal, a file).
std::string HandedDownSocketFault()
{
    const char* handed = std::getenv("WAYLAND_SOCKET");
    if (handed == nullptr) return {};
    char* end = nullptr;
    const long fd = std::strtol(handed, &end, 10);
    // Not a number: libwayland refuses it, and SDL says so.
    if (end == handed || *end != '\0' || fd < 0 || fd > INT_MAX) return {};
    const std::string named = std::string("WAYLAND_SOCKET names descriptor ") + handed + ", ";
    struct stat status {};
    if (fstat(static_cast<int>(fd), &status) != 0) return named + "which is not open";
    int domain = 0;
    int type = 0;
    socklen_t size = sizeof domain;
    const bool local = S_ISSOCK(status.st_mode) &&
                       getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 &&
                       domain == AF_UNIX && (size = sizeof type, true) &&
                       getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
                       type == SOCK_STREAM;
    return local ? std::string() : named + "which is not a connection to a compositor";
}

// The connection SDL makes (libwayland's rules): a descriptor handed down in WAYLAND_SOCKET, else
// the socket WAYLAND_DISPLAY names (wayland-0 by default), in XDG_RUNTIME_DIR unless it is a full
// path. A connection of the watcher's own, or a copy of the one handed down; -1 if none is made.
int ConnectToCompositor()
{
    if (const char* handed = std::getenv("WAYLAND_SOCKET")) {
        char* end = nullptr;
        const long fd = std::strtol(handed, &end, 10);
        if (end == handed || *end != '\0' || fd < 0 || fd > INT_MAX) return -1;
        return fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr) name = "wayland-0";
    if (*name == '\0') return -1;
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr) return -1;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The client library's own log, which goes to standard error as the library's own handler
// writes it. The library logs as it finds its connection unusable, and a connection it cannot
// use for want of descriptors (a request it cannot send, a message whose descriptors the kernel
// dropped) is broken for good while the compositor is still there, and SDL then waits on it for
// ever making or showing the window: so that ends the process here. Runs under the library's
// lock, so it only counts descriptors and writes.
void OnClientLog(const char* Format, va_list Arguments)
{
    std::vfprintf(stderr, Format, Arguments);
    if (DescriptorsRunOut()) ExitForLostDisplay(Lines.NoDescriptor);
}

// What the library's own handler does, put back as the window system is released.
void PassClientLog(const char* Format, va_list Arguments)
{
    std::vfprintf(stderr, Format, Arguments);
}

using TSetLogHandler = void (*)(void (*)(const char*, va_list));

// Whether the driver SDL is to start is Wayland's, and no other.
bool WaylandAskedFor()
{
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return driver != nullptr && SDL_strcasecmp(driver, "wayland") == 0;
}

// With a context of its own, so that none of the program's GL state is touched; whatever context
// was current is current again afterwards. The buffer is black (the default clear colour), as the
// program's own frames are on a black background.
void PresentBackground(SDL_Window* Window)
{
    using TClear = void (*)(unsigned int Mask);
    constexpr unsigned int ColorBufferBit = 0x00004000; // GL_COLOR_BUFFER_BIT
    SDL_Window* currentWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext currentContext = SDL_GL_GetCurrentContext();
    SDL_GLContext context = SDL_GL_CreateContext(Window);
    if (context == nullptr) return;
    if (auto clear = reinterpret_cast<TClear>(SDL_GL_GetProcAddress("glClear")); clear != nullptr) {
        clear(ColorBufferBit);
        SDL_GL_SwapWindow(Window);
    }
    SDL_GL_MakeCurrent(currentWindow, currentContext);
    SDL_GL_DeleteContext(context);
}

} // namespace

void TWayland::Prepare()
{
    // The app id, the same name as the X11 window class (SDL 2.26 takes it from this variable
    // only). One the caller has set is left alone.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "starfield", 0);
    TBoxChildWindowSystem::Prepare();
    if (!WaylandAskedFor()) return;
    Lines = {LostDisplayLine(CompositorGone), LostDisplayLine(NoDescriptor),
             CannotOpenDisplayLine("the Wayland compositor did not answer within " +
                                   std::to_string(AnswerSeconds) + " s")};
    if (const std::string fault = HandedDownSocketFault(); !fault.empty())
        ExitForLostDisplay(CannotOpenDisplayLine(fault));
    // Loaded now, where it is there (SDL loads the same one later), so that its log comes here
    // from the first request.
    Library_ = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (const auto setHandler = ClientFunction<TSetLogHandler>("wl_log_set_handler_client")) {
        setHandler(OnClientLog);
        LogHandled_ = true;
    }
    StartWatcher(ConnectToCompositor());
}

template <typename TFunction> TFunction TWayland::ClientFunction(const char* Name) const
{
    return Library_ != nullptr ? reinterpret_cast<TFunction>(dlsym(Library_, Name)) : nullptr;
}

void TWayland::WindowMade(SDL_Window* Window)
{
    struct wl_display* display = DisplayOf(Window);
    if (display == nullptr) return;
    // The library SDL loaded for itself, where Prepare did not load it.
    if (Library_ == nullptr) Library_ = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (GetError_ == nullptr) GetError_ = ClientFunction<int (*)(struct wl_display*)>("wl_display_get_error");
    Display_ = display;
    if (Watcher_.joinable()) return;
    Lines = {LostDisplayLine(CompositorGone), LostDisplayLine(NoDescriptor), {}};
    // No connection of its own (Wayland was one driver of several to try): a copy of SDL's, which
    // keeps the connection open while it watches, so that SDL closing its own at the end is not
    // mistaken for the compositor hanging up.
    const auto getFd = ClientFunction<int (*)(struct wl_display*)>("wl_display_get_fd");
    // SDL's connection has answered by now.
    Answered_ = true;
    if (getFd != nullptr) StartWatcher(fcntl(getFd(display), F_DUPFD_CLOEXEC, 0));
}

void TWayland::StartWatcher(int Fd)
{
    if (Fd < 0) return;
    if (pipe2(StopFd_, O_CLOEXEC) != 0) {
        close(Fd);
        StopFd_[0] = StopFd_[1] = -1;
        return;
    }
    WatchFd_ = Fd;
    GuardConnection(WatchFd_, CompositorGone);
    Watcher_ = std::thread([this] { Watch(); });
    // Named for whoever counts the program's threads (top, /proc).
    pthread_setname_np(Watcher_.native_handle(), "compositor");
}

// SDL notices a closed connection only when it next reads from it, and SDL 2.26 then sends a quit
// event, or, making a window or inside a swap waiting for the compositor, spins for ever. So a
// thread of its own watches: it sleeps on the watched descriptor asking for no data, so that poll
// returns only when the compositor hangs up or the watcher is told to stop, and never otherwise.
void TWayland::Watch()
{
    pollfd entries[2] = {{WatchFd_, 0, 0}, {StopFd_[0], POLLIN, 0}};
    for (;;) {
        entries[0].revents = entries[1].revents = 0;
        // Until SDL's first requests have been answered, a compositor that never answers (a
        // handed-down socket whose other end is silent) ends the program as a lost one would.
        const int ready = poll(entries, 2, Answered_ ? -1 : AnswerSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) ExitForLostDisplay(Lines.NoAnswer);
        if ((entries[0].revents & (POLLHUP | POLLERR)) != 0) ExitForLostDisplay(Lines.CompositorGone);
        if (ready < 0 || (entries[0].revents & POLLNVAL) != 0) return;
        if (entries[1].revents != 0) {
            char word = Stop;
            if (read(StopFd_[0], &word, 1) != 1 || word != Answered) return;
            Answered_ = true;
        }
    }
}

void TWayland::Close()
{
    Display_ = nullptr;
    TBoxChildWindowSystem::Close();
}

void TWayland::Open()
{
    // SDL_Init has had its answers.
    if (!Watcher_.joinable()) return;
    [[maybe_unused]] const ssize_t written = write(StopFd_[1], &Answered, 1);
}

void TWayland::Release()
{
    if (Watcher_.joinable()) {
        [[maybe_unused]] const ssize_t written = write(StopFd_[1], &Stop, 1);
        Watcher_.join();
        ForgetConnection(WatchFd_);
        close(WatchFd_);
        close(StopFd_[0]);
        close(StopFd_[1]);
        WatchFd_ = StopFd_[0] = StopFd_[1] = -1;
    }
    if (LogHandled_) ClientFunction<TSetLogHandler>("wl_log_set_handler_client")(PassClientLog);
    LogHandled_ = false;
    GetError_ = nullptr;
    if (Library_ != nullptr) dlclose(Library_);
    Library_ = nullptr;
    TBoxChildWindowSystem::Release();
}

void TWayland::FirstShown(SDL_Window* Window, bool HasPixelFormat)
{
    TBoxChildWindowSystem::FirstShown(Window, HasPixelFormat);
    // A window without a pixel format has no GL to present with: SDL's window surface presents
    // its buffer instead.
    if (HasPixelFormat) {
        PresentBackground(Window);
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(Window)) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(Window);
    }
}

void TWayland::ExitIfConnectionLost(SDL_Window* /*Window*/)
{
    if (WatchFd_ >= 0 && PeerClosed(WatchFd_)) ExitForLostDisplay(Lines.CompositorGone);
    if (Display_ == nullptr || GetError_ == nullptr) return;
    if (const int error = GetError_(Display_); error != 0) ExitForLostDisplay(Lines.Of(error));
}

} // namespace platform
