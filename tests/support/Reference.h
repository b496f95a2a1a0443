#pragma once

// What several tests compute the program's numbers with, written once from the program's
// description rather than from its code: the generator that colours the stars, and the spin,
// which every star drawn turns by 0.01 degrees in single precision. The model's tests anchor the
// generator with its first values; the window tests read the program's frames with both.

#include <array>
#include <cstdint>
#include <vector>

namespace reference {

inline constexpr int StarCount = 50;

// The generator: a 32-bit state stepped as state * 22695477 + 1, bits 16..30 out, seeded with 1
// by a step of its own; a colour channel is a value modulo 256.
class TRandom {
public:
    TRandom() { Next(); }
    int NextByte() { return Next() % 256; }

private:
    int Next()
    {
        State_ = State_ * 22695477u + 1u;
        return static_cast<int>((State_ >> 16) & 0x7FFFu);
    }
    std::uint32_t State_ = 1;
};

// The colours a fresh generator gives the first Count stars, red, green and blue each, in turn.
inline std::vector<std::array<int, 3>> StarColours(int Count)
{
    TRandom random;
    std::vector<std::array<int, 3>> colours(static_cast<std::size_t>(Count));
    for (auto& colour : colours)
        for (int& channel : colour)
            channel = random.NextByte();
    return colours;
}

// The spin after Steps more stars have been drawn: each adds 0.01f, in float.
inline float SpinAfterSteps(float Spin, int Steps)
{
    for (int i = 0; i < Steps; ++i)
        Spin += 0.01f;
    return Spin;
}

// The spin after Passes more passes over the whole field.
inline float SpinAfter(float Spin, int Passes)
{
    return SpinAfterSteps(Spin, Passes * StarCount);
}

} // namespace reference
