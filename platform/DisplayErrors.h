#pragma once

// Requests the display refuses. Internal to platform/. A window system whose display answers a
// request with an error (X11's protocol errors) counts it here instead of ending the process, so
// that the step that made the request can fail as it should.

#include <SDL.h>

namespace platform {

// Counts one error the display reported. Returns its number since the process started, or 0
// when a step is watching for errors (TDisplayErrorScope): that step reports it, not the caller.
unsigned long CountDisplayError();

// Marks a window-system step: an error the display reports for a request made while the scope is
// alive makes the step fail.
class TDisplayErrorScope {
public:
    TDisplayErrorScope();
    ~TDisplayErrorScope();
    TDisplayErrorScope(const TDisplayErrorScope&) = delete;
    TDisplayErrorScope& operator=(const TDisplayErrorScope&) = delete;

    // Waits until the display has answered every request made so far on Window's connection
    // (when Window is not null), then tells whether any error came since the scope began.
    bool Failed(SDL_Window* Window) const;

private:
    unsigned long ErrorsBefore_;
};

} // namespace platform
