#include "platform/WindowSystem.h"

namespace platform {

// A system whose window system needs nothing special (macOS, as far as is known: never tried).
TWindowSystems MakeWindowSystems()
{
    return {};
}

} // namespace platform
