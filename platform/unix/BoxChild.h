#pragma once

// SDL shows a box on Linux from a child process (zenity, or its own X11 box) and waits for it,
// and signals reach the program only as queued events meanwhile. Internal to platform/.

#include "platform/WindowSystem.h"

#include <signal.h>

#include <string>

namespace platform {

// The window systems whose boxes come from a child process (X11 and Wayland), and which share
// the process-wide state of Process.h: Prepare sets it up and Release releases it. While one
// runs, its guards are in place: every box's child dies with the program (so a killed program
// leaves no box behind), and SIGTERM or SIGINT, from before SDL_Init on, ends the box's child
// and holds back every later box, so the program goes on to its normal shutdown at once; one
// that has not ended 3 s after the signal (start-up blocked reading a file, a display server
// that does not answer) ends by the signal.
class TBoxChildWindowSystem : public TWindowSystem {
public:
    void Prepare() override;
    void Release() override;
    void FirstShown(SDL_Window* Window, bool HasPixelFormat) override;
    void Close() override;
    int ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text) override;
    bool QuitRequested() const override;
};

// True in a child process of the program (a box's).
bool InBoxChild();
// Ends a box's child that lost the display, leaving the cause for the program to report.
[[noreturn]] void ExitBoxChildForLostDisplay(const std::string& Cause);

// The handlers Process.cpp installs: for SIGTERM and SIGINT, and around every fork.
void OnQuitSignal(int Signal, siginfo_t* Info, void* Context);
void BeforeFork();
void AfterForkInChild();

} // namespace platform
