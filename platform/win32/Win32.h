#pragma once

// The Win32 desktop's special cases. Internal to platform/.

#include "platform/WindowSystem.h"

namespace platform {

// Windows always has a desktop, and its boxes are the program's own dialogs. The program's
// manifest declares it aware of each screen's pixel density, so Windows does not stretch (and
// blur) its window on a high-density screen: the program sizes the window by the screen's scale
// factor itself, and the GL drawable has every physical pixel. When the window's density changes
// (it is moved to a screen of another scale, or its screen's scale is changed), the window takes
// the place and size Windows suggests for the new density, and that density scales the stored
// geometry from then on.
//
// A program of the Windows subsystem starts with no console, so what it writes on standard error
// goes nowhere; started from a Command Prompt or PowerShell, it writes it to theirs instead.
class TWin32 : public TWindowSystem {
public:
    const char* Driver() const override { return "windows"; }
    void Prepare() override;
    int PixelsPerInch(SDL_Window* Window) const override;
    void FirstShown(SDL_Window* Window, bool HasPixelFormat) override;
};

} // namespace platform
