#include "platform/TestSeam.h"

namespace platform::testing {

THooks& Hooks()
{
    static THooks hooks;
    return hooks;
}

} // namespace platform::testing
