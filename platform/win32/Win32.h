#pragma once

// The Win32 desktop's special cases. Internal to platform/.

#include "platform/WindowSystem.h"

namespace platform {

// Windows always has a desktop, and its boxes are the program's own dialogs.
class TWin32 : public TWindowSystem {
public:
    const char* Driver() const override { return "windows"; }
};

} // namespace platform
