#pragma once

#include <cstdint>

namespace render {

// The generator the star colours come from: a 32-bit linear congruential generator whose output
// is bits 16..30 of each new state, seeded with 1. Seeding it draws one value, so the first value
// handed out comes from the state after that one. The sequence is the same on every platform and
// in every run: 130, 230, 66, 136, 205, 187, ... as bytes.
class TRandomGenerator {
public:
    // The next value, 0..32767.
    int Next()
    {
        State_ = State_ * Multiplier + Increment;
        return static_cast<int>((State_ >> 16) & 0x7FFFu);
    }

private:
    static constexpr std::uint32_t Multiplier = 22695477u;
    static constexpr std::uint32_t Increment = 1u;
    static constexpr std::uint32_t Seed = 1u;

    std::uint32_t State_ = Seed * Multiplier + Increment;
};

} // namespace render
