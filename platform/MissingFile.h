#pragma once

#include <string>

namespace platform {

// Why the file Name, which the current folder lacks, is missing, in a few words for a message,
// where the window system knows more than the file system does: a page fills its folder from
// its server, which may have refused the file or failed to send it ("the server answered 500").
// Empty where the file system's own word ("no such file") holds, as on every desktop.
std::string MissingFileReason(const char* Name);

} // namespace platform
