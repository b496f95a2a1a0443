#include "platform/DisplayLoss.h"

#include "platform/ProgramName.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void ExitForLostDisplay(const std::string& Cause)
{
    const std::string line = ProgramName() + ": lost the connection to the display (" + Cause + ")\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    _exit(EXIT_FAILURE);
}

} // namespace platform
