#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The framework's own exception class. The process entry catches exactly this class (and what
// derives from it) and shows it with TApplication::ShowException; anything else passes by.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

// The silent exception: it ends what is under way, as any exception does, but the handlers that
// report exceptions pass over it, as the failure behind it has been reported already.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

} // namespace platform
