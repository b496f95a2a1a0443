#pragma once

// Wayland's special cases. Internal to platform/.

#include "platform/unix/BoxChild.h"

#include <atomic>
#include <thread>

namespace platform {

class TWayland : public TBoxChildWindowSystem {
public:
    const char* Driver() const override { return "wayland"; }
    const char* DisplayVariable() const override { return "WAYLAND_DISPLAY"; }

    // The name the desktop knows the program by.
    void Prepare() override;
    // Stops the compositor watcher and waits for it: it watches until the video subsystem has
    // closed, so that a compositor going away meanwhile still ends the process.
    void Release() override;

    // Starts watching the connection of the first window: when the compositor closes it, the
    // process ends as ExitForLostDisplay ends it, whatever the program is doing at that moment.
    void WindowMade(SDL_Window* Window) override;
    // A Wayland surface appears only once a buffer has been presented on it, and the program
    // presents frames only while its window is active, which a window not on the screen cannot
    // be: so the window is given one black buffer as it is first shown, as other window systems
    // fill a new window with its background. No frame of the program's is presented and nothing
    // of it is drawn.
    void FirstShown(SDL_Window* Window, bool HasPixelFormat) override;
    // SDL 2.26 turns a failed connection into a quit event.
    void ExitIfConnectionLost(SDL_Window* Window) override;

private:
    std::thread Watcher_;
    // Written to wake the watcher when it is to stop.
    int StopFd_[2] = {-1, -1};
};

} // namespace platform
