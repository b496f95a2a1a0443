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

// The last words of a process that ends for its display: a lost one, or none to open. Two threads
// can find such an end at once (the compositor gone while start-up fails because of it), and
// only the first may say it: it gets true; any later caller gets false and must wait for the
// process to end. Safe in a signal handler.
bool ClaimLastWords();
// Waits, in any thread, for the process to end at the hands of whoever claimed the last words.
[[noreturn]] void AwaitEnd();

} // namespace platform
