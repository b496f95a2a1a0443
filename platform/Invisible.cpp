#include "platform/Invisible.h"

#include <cstring>

namespace platform {

bool TInvisible::Runs(const char* VideoDriver) const
{
    return std::strcmp(VideoDriver, "offscreen") == 0 || std::strcmp(VideoDriver, "dummy") == 0;
}

} // namespace platform
