#include "platform/Invisible.h"

#include <SDL_syswm.h>

namespace platform {

// Known by what SDL says of a window it makes, not by a list of names ("dummy", "offscreen",
// "evdev", and any later one): a window that shows has a handle of some window system (X11,
// Wayland, KMS/DRM, Windows...); one that shows nothing has none.
bool TInvisible::Runs(const char* /*VideoDriver*/) const
{
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (window == nullptr) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool handled =
        SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem != SDL_SYSWM_UNKNOWN;
    SDL_DestroyWindow(window);
    return !handled;
}

} // namespace platform
