#pragma once

// What SDL knows of a window's window system. Internal to platform/.

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform {

// Fills Info for a window of the given window system; false for any other window, or none.
inline bool WindowInfo(SDL_Window* Window, SDL_SYSWM_TYPE System, SDL_SysWMinfo& Info)
{
    SDL_VERSION(&Info.version);
    return Window != nullptr && SDL_GetWindowWMInfo(Window, &Info) == SDL_TRUE && Info.subsystem == System;
}

} // namespace platform
