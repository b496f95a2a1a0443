/*
 * Builds the list of window systems for Linux, X11 ahead of Wayland and the invisible one last,
 * with the failure wording.
 */
#include "platform/Invisible.h"
#include "platform/WindowSystem.h"

#include "platform/wayland/Wayland.h"
#include "platform/x11/X11.h"

namespace platform {

TWindowSystems MakeWindowSystems()
{
    TWindowSystems systems;
    systems.Systems.push_back(std::make_unique<TX11>());
    systems.Systems.push_back(std::make_unique<TWayland>());
    systems.Systems.push_back(std::make_unique<TInvisible>());
    systems.NoneAnswered = "no X11 or Wayland display answered";
    // Brings its own semicolon, so it reads on directly from a preceding message.
    systems.Advice = "; run it on a desktop, or under Xvfb";
    return systems;
}

} // namespace platform
