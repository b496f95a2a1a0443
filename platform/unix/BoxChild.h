#pragma once

// SDL shows a box on Linux from a child process (zenity, or its own X11 box) and waits for it,
// and signals reach the program only as queued events meanwhile. Internal to platform/.

#include "platform/WindowSystem.h"

#include <string>

namespace platform {

// The window systems whose boxes come from a child process (X11 and Wayland). While one runs,
// its guards are in place: every box's child dies with the program (so a killed program leaves
// no box behind), and SIGTERM or SIGINT ends the box's child, so the program goes on to its
// normal shutdown at once. They are installed once the video subsystem is open, after SDL's own
// handlers for those signals, which they pass the signal on to.
class TBoxChildWindowSystem : public TWindowSystem {
public:
    void Open() override;
    void Close() override;
    int ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text) override;
    bool QuitRequested() const override;
};

// True in a child process of the program (a box's).
bool InBoxChild();
// Ends a box's child that lost the display, leaving the cause for the program to report.
[[noreturn]] void ExitBoxChildForLostDisplay(const std::string& Cause);

} // namespace platform
