#include "render/Random.h"

#include <cstdint>

namespace render {

namespace {

// A 32-bit linear congruential generator whose output is bits 16..30 of each new state, seeded
// with 1. Seeding it draws one value, so the first value handed out comes from the state after
// that one.
constexpr std::uint32_t Multiplier = 22695477u;
constexpr std::uint32_t Increment = 1u;
constexpr std::uint32_t Seed = 1u;

std::uint32_t State = Seed * Multiplier + Increment;

int NextValue()
{
    State = State * Multiplier + Increment;
    return static_cast<int>((State >> 16) & 0x7FFFu);
}

} // namespace

int RandomByte()
{
    return NextValue() % 256;
}

} // namespace render
