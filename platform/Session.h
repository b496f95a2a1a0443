#pragma once

// The order in which the window systems' process-wide state is set up and released. Internal to
// platform/.
//
// The session owns the list of window systems and calls them; each keeps its state itself: in
// its own members, and, for what the Linux window systems share (signal dispositions, guarded
// connections, the box being shown), in one value (unix/Process.h). What is left at file scope
// elsewhere is state that must outlive the session or be reached from a signal handler: the
// count of display errors (DisplayErrors.cpp), the claim on the last words (DisplayLoss.cpp),
// the application object, the tests' hooks, and the lines libwayland's log callback may write
// (wayland/Wayland.cpp).
//
// OpenSession (from TApplication::Initialize) sets it up, CloseSession (from
// TApplication::Finalize, before main returns) releases it, in the reverse order:
//   0. standard input, output and error open (to /dev/null where they were closed), before any
//      display connection can take their numbers; they stay open until the process ends;
//   1. the video driver to ask for, from the environment; every window system of the build:
//      Prepare (its libraries' process-wide handlers, and what must watch before SDL starts);
//   2. the video subsystem (SDL_Init);
//   3. the window system that runs: Open (its guards and watchers).
// Closing: 3. Close; 2. the video subsystem (SDL_Quit); 1. Release, in the reverse order of the
// list. Nothing here is released by a destructor at exit, when the display may be gone and a call
// into it may never return.

#include "WindowSystem.h"

namespace platform {

// Opens the window system. With no display to open this reports the fact on standard error and
// ends the process with a non-zero code.
void OpenSession();
void CloseSession();

// The window system that runs; before OpenSession, after CloseSession, and where SDL runs a
// driver the build has no special cases for, one with none.
TWindowSystem& RunningWindowSystem();

} // namespace platform
