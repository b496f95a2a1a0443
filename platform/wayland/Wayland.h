#pragma once

// Wayland's special cases. Internal to platform/.

#include "platform/unix/BoxChild.h"

#include <thread>

struct wl_display;

namespace platform {

class TWayland : public TBoxChildWindowSystem {
public:
    const char* Driver() const override { return "wayland"; }
    const char* DisplayVariable() const override { return "WAYLAND_DISPLAY"; }

    // The name the desktop knows the program by, and the state of Process.h. Where Wayland is the
    // driver asked for, the client library's log comes to the program, and the compositor is
    // watched from here on, before SDL connects to it: a compositor that goes while SDL starts or
    // makes the window would otherwise leave SDL to crash, to spin or to fail with words of its
    // own.
    void Prepare() override;
    // The compositor has answered SDL: the watcher no longer gives it a time to.
    void Open() override;
    // The watcher stops looking at SDL's connection, which SDL is about to close.
    void Close() override;
    // Stops the compositor watcher and waits for it: it watches until the video subsystem has
    // closed, so that a compositor going away meanwhile still ends the process. The client
    // library's log goes back to standard error as it was.
    void Release() override;

    // Notes the connection the window lives on; where no watcher runs yet (Wayland was one driver
    // of several to try), one starts on it: when the compositor closes it, the process ends as
    // ExitForLostDisplay ends it, whatever the program is doing then.
    void WindowMade(SDL_Window* Window) override;
    // A Wayland surface appears only once a buffer has been presented on it, and the program
    // presents frames only while its window is active, which a window not on the screen cannot
    // be: so the window is given one black buffer as it is first shown, as other window systems
    // fill a new window with its background. No frame of the program's is presented and nothing
    // of it is drawn.
    void FirstShown(SDL_Window* Window, bool HasPixelFormat) override;
    // SDL 2.26 turns a failed connection into a quit event, which the program would take for a
    // request to close; the watcher may not have woken yet.
    void ExitIfConnectionLost(SDL_Window* Window) override;

private:
    template <typename TFunction> TFunction ClientFunction(const char* Name) const;
    void StartWatcher(int Fd);
    void Watch();

    // The client library, while the window system uses it; and whether its log comes here.
    void* Library_ = nullptr;
    bool LogHandled_ = false;
    std::thread Watcher_;
    // The compositor's end of it closes when the compositor goes: a connection of the watcher's
    // own, or a copy of SDL's.
    int WatchFd_ = -1;
    // Written to wake the watcher: Answered once SDL_Init has returned, Stop when it is to stop.
    int StopFd_[2] = {-1, -1};
    static constexpr char Answered = 'a';
    static constexpr char Stop = 's';
    // Read and written by the watcher only, once it runs.
    bool Answered_ = false;
    // SDL's connection, while it is open (the main thread's only).
    struct wl_display* Display_ = nullptr;
    int (*GetError_)(struct wl_display*) = nullptr;
};

} // namespace platform
