/*
 * Keeps one process-wide count of display errors; a scope fails if the count has moved since it
 * began, whatever caused the error.
 */
#include "platform/DisplayErrors.h"

#include "platform/Session.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<unsigned long> ErrorCount{0};
std::atomic<int> ScopeDepth{0};

} // namespace

unsigned long CountDisplayError()
{
    const unsigned long count = ++ErrorCount;
    return ScopeDepth.load() > 0 ? 0 : count;
}

TDisplayErrorScope::TDisplayErrorScope() : ErrorsBefore_(ErrorCount.load())
{
    ++ScopeDepth;
}

TDisplayErrorScope::~TDisplayErrorScope()
{
    --ScopeDepth;
}

bool TDisplayErrorScope::Failed(SDL_Window* Window) const
{
    // Errors may arrive late; without this wait a refusal could be missed.
    if (Window != nullptr) RunningWindowSystem().Sync(Window);
    return ErrorCount.load() != ErrorsBefore_;
}

} // namespace platform
