#pragma once

// SDL's drivers that show nothing ("offscreen", "dummy", "evdev"): SDL falls back to one when no
// display can be opened, and tests ask for one by name. Internal to platform/.

#include "WindowSystem.h"

namespace platform {

class TInvisible : public TWindowSystem {
public:
    bool Runs(const char* VideoDriver) const override;
    bool ShowsNothing() const override { return true; }
    // Shows no box either: what a box would say goes to standard error.
    int ShowBox(Uint32 /*Flags*/, const std::string& /*Caption*/, const std::string& /*Text*/) override
    {
        return -1;
    }
};

} // namespace platform
