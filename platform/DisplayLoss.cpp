/*
 * Ends the process with one line on standard error once the caller has won a shared flag; a loser
 * waits instead.
 */
#include "platform/DisplayLoss.h"

#include "platform/Printable.h"
#include "platform/ProgramName.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {

namespace {
std::atomic<bool> LastWordsClaimed{false};
// An atomic built on a lock could deadlock in a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

std::string LostDisplayLine(const std::string& Cause)
{
    return ProgramName() + ": lost the connection to the display (" + Printable(Cause) + ")\n";
}

bool ClaimLastWords()
{
    // The first exchange returns the old false, so that caller gets true.
    return !LastWordsClaimed.exchange(true);
}

void AwaitEnd()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void ExitForLostDisplay(const std::string& Cause)
{
    if (!ClaimLastWords()) AwaitEnd();
    std::fputs(LostDisplayLine(Cause).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace platform
