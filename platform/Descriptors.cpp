#include "platform/Descriptors.h"

#include "platform/DisplayLoss.h"
#include "platform/ProgramName.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
// The most a start-up takes beyond what the process holds before it: an X11 connection and its
// GL driver take up to 5, a Wayland connection, its EGL and the compositor's watcher up to 7.
constexpr int DisplayNeeds = 8;
} // namespace

bool DescriptorsRunOut()
{
#if defined(__unix__) || defined(__APPLE__)
    // Counted by taking them: the limit alone does not say how many the process holds.
    int taken[DisplayNeeds];
    int free = 0;
    while (free < DisplayNeeds && (taken[free] = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0)
        ++free;
    for (int i = 0; i < free; ++i)
        close(taken[i]);
    return free < DisplayNeeds;
#else
    return false;
#endif
}

void ExitIfDescriptorsRunOut()
{
    if (!DescriptorsRunOut()) return;
    // A compositor that went away meanwhile may have been reported already.
    if (!ClaimLastWords()) AwaitEnd();
    std::fprintf(stderr,
                 "%s: cannot open a display (no file descriptor was left for it: too many open files)\n",
                 ProgramName().c_str());
    std::exit(EXIT_FAILURE);
}

} // namespace platform
