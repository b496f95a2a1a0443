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

// An object with an owner: the application, for its forms.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner) : Owner_(Owner) {}
    TComponent* Owner() const { return Owner_; }

private:
    TComponent* Owner_;
};

} // namespace platform
