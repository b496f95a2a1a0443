#include "platform/win32/Win32.h"

#include "platform/Invisible.h"

#include <cmath>

namespace platform {

int TWin32::PixelsPerInch(SDL_Window* Window) const
{
    // The screen's effective density: 96 times the scale factor set for it (one for all screens
    // before Windows 8.1). A density SDL cannot tell leaves the window as stored.
    const int display = SDL_GetWindowDisplayIndex(Window);
    float density = 0;
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &density, nullptr) != 0 || density < 1) return 96;
    return static_cast<int>(std::lround(density));
}

TWindowSystems MakeWindowSystems()
{
    TWindowSystems systems;
    systems.Systems.push_back(std::make_unique<TWin32>());
    systems.Systems.push_back(std::make_unique<TInvisible>());
    systems.NoneAnswered = "the Windows desktop did not answer";
    return systems;
}

} // namespace platform
