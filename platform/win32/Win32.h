#pragma once

// The Win32 desktop's special cases. Internal to platform/.

#include "platform/WindowSystem.h"

namespace platform {

// Windows always has a desktop, and its boxes are the program's own dialogs. The program's
// manifest declares it aware of each screen's pixel density, so Windows does not stretch (and
// blur) its window on a high-density screen: the program sizes the window by the screen's scale
// factor itself, and the GL drawable has every physical pixel.
class TWin32 : public TWindowSystem {
public:
    const char* Driver() const override { return "windows"; }
    int PixelsPerInch(SDL_Window* Window) const override;
};

} // namespace platform
