#include "platform/WaylandConnection.h"

#include "platform/DisplayLoss.h"

#include <SDL_syswm.h>

#if defined(__unix__) && !defined(__APPLE__) && defined(SDL_VIDEO_DRIVER_WAYLAND)
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#define STARFIELD_WAYLAND 1
#endif

namespace platform {

#if defined(STARFIELD_WAYLAND)

namespace {

struct wl_display* DisplayOf(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (Window == nullptr || SDL_GetWindowWMInfo(Window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND)
        return nullptr;
    return info.info.wl.display;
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

} // namespace

void WatchWaylandConnection(SDL_Window* Window)
{
    static std::atomic<bool> watching{false};
    struct wl_display* display = DisplayOf(Window);
    if (display == nullptr || watching.exchange(true)) return;
    const auto getFd = ClientFunction<int (*)(struct wl_display*)>("wl_display_get_fd");
    const int fd = getFd != nullptr ? dup(getFd(display)) : -1;
    if (fd < 0) return;
    // SDL notices a closed connection only when it next reads from it, and SDL 2.26 then sends
    // a quit event, or, inside a swap waiting for the compositor, spins for ever. So a thread
    // of its own sleeps on a copy of the connection's descriptor, asking for no data: poll
    // reports only the compositor hanging up. The copy keeps the connection open until the
    // process ends, so SDL closing its own at exit is not mistaken for that.
    std::thread([fd] {
        pollfd entry{fd, 0, 0};
        for (;;) {
            entry.revents = 0;
            if (poll(&entry, 1, -1) < 0 && errno == EINTR) continue;
            if ((entry.revents & (POLLHUP | POLLERR)) != 0) ExitForLostCompositor();
            if ((entry.revents & POLLNVAL) != 0) return;
        }
    }).detach();
}

bool WaylandConnectionFailed(SDL_Window* Window)
{
    struct wl_display* display = DisplayOf(Window);
    if (display == nullptr) return false;
    const auto getError = ClientFunction<int (*)(struct wl_display*)>("wl_display_get_error");
    return getError != nullptr && getError(display) != 0;
}

void ExitForLostCompositor()
{
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) ExitForLostDisplay("the Wayland compositor closed the connection");
    for (;;)
        pause();
}

#else

void WatchWaylandConnection(SDL_Window* /*Window*/) {}

bool WaylandConnectionFailed(SDL_Window* /*Window*/)
{
    return false;
}

void ExitForLostCompositor()
{
    ExitForLostDisplay("the Wayland compositor closed the connection");
}

#endif

} // namespace platform
