#pragma once

#include <string>

namespace platform {

// The program file's name without directory or extension ("starfield"), made printable. It is
// read once, as the program starts (the application object asks for it then): read later, a
// file replaced or removed meanwhile would give "starfield (deleted)".
const std::string& ProgramName();

} // namespace platform
