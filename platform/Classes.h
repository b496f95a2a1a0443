#pragma once

namespace platform {

// Root of the framework's classes; event handlers receive their sender as a TObject.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

} // namespace platform
