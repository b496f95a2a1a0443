#pragma once

// The Wayland compositor going away, noticed at once. Internal to platform/.

#include <SDL.h>

namespace platform {

// Watches the Wayland connection of the window (once per process; nothing on other window
// systems): when the compositor closes it, the process ends as ExitForLostDisplay ends it,
// whatever the program is doing at that moment.
void WatchWaylandConnection(SDL_Window* Window);

// Whether the window's Wayland connection has failed.
bool WaylandConnectionFailed(SDL_Window* Window);

// Ends the process for the lost compositor: the first caller reports it and exits, a later one
// waits for that.
[[noreturn]] void ExitForLostCompositor();

} // namespace platform
