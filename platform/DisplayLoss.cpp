/*
 * Composes the one line a process ends with when its display is lost or cannot be opened, and ends
 * the process with it. The text goes into a fixed buffer first, so the ending itself only claims a
 * process-wide flag, writes raw bytes and exits. A caller that finds the flag taken parks until
 * the process is gone.
 */
#include "platform/DisplayLoss.h"

#include "platform/Printable.h"
#include "platform/ProgramName.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> LastWordsClaimed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Writes all of Data to standard error, past interruptions; gives up on any other failure.
void WriteToStandardError(const char* Data, std::size_t Length)
{
    while (Length > 0) {
#if defined(_WIN32)
        const int written = _write(2, Data, static_cast<unsigned>(Length));
#else
        const ssize_t written = write(STDERR_FILENO, Data, Length);
#endif
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        // A write may take only part of the data; the next pass sends the rest.
        Data += written;
        Length -= static_cast<std::size_t>(written);
    }
}

} // namespace

namespace {

TLostDisplayLine Line(const std::string& Text)
{
    const std::string& text = Text;
    TLostDisplayLine line;
    // A 600-byte text keeps 511 bytes plus the newline set below.
    line.Length = std::min(text.size(), sizeof line.Text);
    std::memcpy(line.Text, text.data(), line.Length);
    // A line cut short still ends as a line.
    if (line.Length == sizeof line.Text) line.Text[line.Length - 1] = '\n';
    return line;
}

} // namespace

TLostDisplayLine LostDisplayLine(const std::string& Cause)
{
    return Line(ProgramName() + ": lost the connection to the display (" + Printable(Cause) + ")\n");
}

TLostDisplayLine CannotOpenDisplayLine(const std::string& Reason)
{
    return Line(ProgramName() + ": cannot open a display (" + Printable(Reason) + ")\n");
}

bool ClaimLastWords()
{
    // The exchange returns the old value, so two racing callers cannot both see false; the flag is
    // never reset.
    return !LastWordsClaimed.exchange(true);
}

void AwaitEnd()
{
    for (;;) {
#if defined(__unix__) && !defined(__EMSCRIPTEN__)
        // Returns after each handled signal, hence the loop.
        pause();
#else
        std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
    }
}

void ExitForLostDisplay(const TLostDisplayLine& Line)
{
    if (!ClaimLastWords()) AwaitEnd();
    WriteToStandardError(Line.Text, Line.Length);
    std::_Exit(EXIT_FAILURE);
}

void ExitForLostDisplay(const std::string& Cause)
{
    ExitForLostDisplay(LostDisplayLine(Cause));
}

} // namespace platform
