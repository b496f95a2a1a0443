#include "platform/TestSeam.h"

namespace platform::testing {

THooks& Hooks()
{
    // Never destroyed: hooks may be read until the process ends.
    static THooks* const hooks = new THooks;
    return *hooks;
}

} // namespace platform::testing
