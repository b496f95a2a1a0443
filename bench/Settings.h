#pragma once

// Numbers the benchmark harnesses take from the environment.

#include <cstdio>
#include <cstdlib>

namespace bench {

// A whole number from 1 to Limit from the variable Name; Default, with a word on standard error
// naming Program, when it is set to anything else; Default when it is not set.
inline long Setting(const char* Program, const char* Name, long Default, long Limit)
{
    const char* value = std::getenv(Name);
    if (value == nullptr || *value == '\0') return Default;
    char* end = nullptr;
    const long parsed = std::strtol(value, &end, 10);
    if (*end != '\0' || parsed <= 0 || parsed > Limit) {
        std::fprintf(stderr, "%s: %s=%s is not a number from 1 to %ld; using %ld\n", Program, Name, value,
                     Limit, Default);
        return Default;
    }
    return parsed;
}

} // namespace bench
