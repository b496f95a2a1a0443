#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text made safe for one line of a terminal: the control characters (C0, DEL, and C1 as UTF-8
// writes them), the characters that reorder, split or hide part of a line (bidirectional
// controls, line and paragraph separators, invisible format characters) and every byte that is
// not part of a UTF-8 character are written as escapes ("\n", "\t", "\r", else "\xHH" for each
// byte), so that a name cannot split a line, disguise it, or reach the terminal as a command.
// All else, backslashes included, is kept as it is.
std::string Printable(std::string_view Text);

} // namespace platform
