#include "platform/wayland/Wayland.h"

#include "platform/DisplayLoss.h"
#include "platform/unix/WindowInfo.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

struct wl_display* DisplayOf(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    return WindowInfo(Window, SDL_SYSWM_WAYLAND, info) ? info.info.wl.display : nullptr;
}

// A function of the Wayland client library SDL loaded for itself at run time.
template <typename TFunction> TFunction ClientFunction(const char* Name)
{
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    auto function = reinterpret_cast<TFunction>(dlsym(library, Name));
    // The library stays loaded: SDL holds it.
    dlclose(library);
    return function;
}

// Ends the process for the lost compositor: the first caller reports it and exits, a later one
// (the watcher and the main thread may both see it) waits for that.
[[noreturn]] void ExitForLostCompositor()
{
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) ExitForLostDisplay("the Wayland compositor closed the connection");
    for (;;)
        pause();
}

// Sleeps on a copy of the connection's descriptor, asking for no data: poll reports only the
// compositor hanging up. Returns when Stop becomes readable.
void Watch(int Connection, int Stop)
{
    pollfd entries[2] = {{Connection, 0, 0}, {Stop, POLLIN, 0}};
    for (;;) {
        entries[0].revents = entries[1].revents = 0;
        if (poll(entries, 2, -1) < 0 && errno == EINTR) continue;
        if ((entries[0].revents & (POLLHUP | POLLERR)) != 0) ExitForLostCompositor();
        if ((entries[0].revents & POLLNVAL) != 0 || entries[1].revents != 0) return;
    }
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
}

void TWayland::WindowMade(SDL_Window* Window)
{
    struct wl_display* display = DisplayOf(Window);
    if (display == nullptr || Watcher_.joinable()) return;
    const auto getFd = ClientFunction<int (*)(struct wl_display*)>("wl_display_get_fd");
    const int fd = getFd != nullptr ? dup(getFd(display)) : -1;
    if (fd < 0) return;
    if (pipe(StopFd_) != 0) {
        close(fd);
        StopFd_[0] = StopFd_[1] = -1;
        return;
    }
    // SDL notices a closed connection only when it next reads from it, and SDL 2.26 then sends a
    // quit event, or, inside a swap waiting for the compositor, spins for ever. So a thread of
    // its own watches. The copy of the descriptor keeps the connection open while it watches, so
    // SDL closing its own at the end is not mistaken for the compositor hanging up.
    Watcher_ = std::thread([fd, stop = StopFd_[0]] {
        Watch(fd, stop);
        close(fd);
    });
}

void TWayland::Release()
{
    if (!Watcher_.joinable()) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(StopFd_[1], &byte, 1);
    Watcher_.join();
    close(StopFd_[0]);
    close(StopFd_[1]);
    StopFd_[0] = StopFd_[1] = -1;
}

void TWayland::FirstShown(SDL_Window* Window, bool HasPixelFormat)
{
    // A window without a pixel format has no GL to present with: SDL's window surface presents
    // its buffer instead.
    if (HasPixelFormat) {
        PresentBackground(Window);
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(Window)) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(Window);
    }
}

void TWayland::ExitIfConnectionLost(SDL_Window* Window)
{
    struct wl_display* display = DisplayOf(Window);
    if (display == nullptr) return;
    const auto getError = ClientFunction<int (*)(struct wl_display*)>("wl_display_get_error");
    if (getError != nullptr && getError(display) != 0) ExitForLostCompositor();
}

} // namespace platform
