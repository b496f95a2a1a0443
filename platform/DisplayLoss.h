#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The line a process that lost its display ends with, "<program>: lost the connection to the
// display (<Cause>)" and a newline, made in advance: where it is said (a signal handler, a
// watcher thread, a library's callback under the library's own lock) nothing may be composed,
// and nothing may wait on a lock another thread holds, stdio's included.
struct TLostDisplayLine {
    char Text[512] = {};
    std::size_t Length = 0;
};
TLostDisplayLine LostDisplayLine(const std::string& Cause);
// The line of a process that could not open its display, "<program>: cannot open a display
// (<Reason>)", for ExitForLostDisplay to end with.
TLostDisplayLine CannotOpenDisplayLine(const std::string& Reason);

// Ends the process at once because the connection to the display is gone: the line written to
// standard error with write(2), then exit with a failure code. No destructor or atexit handler
// runs: window-system work from there would wait for ever on the dead connection. Safe in a
// signal handler.
[[noreturn]] void ExitForLostDisplay(const TLostDisplayLine& Line);
// The same with the line made here, for a caller that may compose it.
[[noreturn]] void ExitForLostDisplay(const std::string& Cause);

// The last words of a process that ends for its display: a lost one, or none to open. Two threads
// can find such an end at once (the compositor gone while start-up fails because of it), and
// only the first may say it: it gets true; any later caller gets false and must wait for the
// process to end. Safe in a signal handler.
bool ClaimLastWords();
// Waits, in any thread, for the process to end at the hands of whoever claimed the last words.
// Safe in a signal handler.
[[noreturn]] void AwaitEnd();

} // namespace platform
