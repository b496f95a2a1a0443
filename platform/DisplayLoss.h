#pragma once

#include <string>

namespace platform {

// Ends the process at once because the connection to the display is gone: one line on standard
// error, "<program>: lost the connection to the display (<Cause>)", then a failure exit code.
// No destructor or atexit handler runs, as window-system work from there has nothing to talk to.
[[noreturn]] void ExitForLostDisplay(const std::string& Cause);

} // namespace platform
