#include "platform/Invisible.h"

namespace platform {

// A system whose window system needs nothing special: macOS, say, which SDL supports, and which
// this program has never been built or run on.
TWindowSystems MakeWindowSystems()
{
    TWindowSystems systems;
    systems.Systems.push_back(std::make_unique<TInvisible>());
    return systems;
}

} // namespace platform
