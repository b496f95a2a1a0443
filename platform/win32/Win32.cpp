#include "platform/win32/Win32.h"

namespace platform {

TWindowSystems MakeWindowSystems()
{
    TWindowSystems systems;
    systems.Systems.push_back(std::make_unique<TWin32>());
    systems.NoneAnswered = "the Windows desktop did not answer";
    return systems;
}

} // namespace platform
