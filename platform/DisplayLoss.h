#pragma once

#include <string>

namespace platform {

// Ends the process at once because the connection to the display is gone: one line on standard
// error, "<program>: lost the connection to the display (<Cause>)", then exit with a failure
// code. No destructor or atexit handler runs: window-system work from there would wait for
// ever on the dead connection.
[[noreturn]] void ExitForLostDisplay(const std::string& Cause);

// That line, newline included, for whoever must write it where it cannot be composed (a signal
// handler).
std::string LostDisplayLine(const std::string& Cause);

} // namespace platform
