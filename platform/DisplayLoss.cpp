#include "platform/DisplayLoss.h"

#include "platform/Printable.h"
#include "platform/ProgramName.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

std::string LostDisplayLine(const std::string& Cause)
{
    return ProgramName() + ": lost the connection to the display (" + Printable(Cause) + ")\n";
}

void ExitForLostDisplay(const std::string& Cause)
{
    std::fputs(LostDisplayLine(Cause).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace platform
