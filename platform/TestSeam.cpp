#include "platform/TestSeam.h"

namespace platform::testing {

THooks& Hooks()
{
    // Never destroyed: the application's own destruction at exit still runs its handlers
    // through these hooks.
    static THooks* const hooks = new THooks;
    return *hooks;
}

} // namespace platform::testing
