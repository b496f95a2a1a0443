#pragma once

#include <string>

namespace platform {

// The running program file's name without directory or extension ("starfield").
std::string ProgramName();

} // namespace platform
