// Writes the star texture: a 64 x 64, 24-bit, bottom-up BMP of a soft light star on black. The
// program draws it with additive blending and tints it with each star's colour, so it is
// near-white where lit and exactly black towards the edges. The output is the same on every run.
//
// Usage: make_star_bmp OUTPUT.bmp

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int Size = 64;

// Brightness 0..1 at a pixel centre, from its offset to the middle of the picture. Every term
// depends on |Dx| and |Dy| alone and on the two symmetrically, so the star is the same mirrored
// and transposed (the program reads the texture transposed).
double Brightness(double Dx, double Dy)
{
    const double r = std::sqrt(Dx * Dx + Dy * Dy);
    const double core = std::exp(-(r / 2.5) * (r / 2.5));
    const double halo = 0.6 * std::exp(-r / 5.0);
    // Four rays along the axes: thin across, fading along.
    const auto ray = [](double Along, double Across) {
        return std::exp(-(Across / 1.2) * (Across / 1.2)) * std::exp(-std::abs(Along) / 9.0);
    };
    const double rays = 0.7 * (ray(Dx, Dy) + ray(Dy, Dx));
    // Fades everything out before the edge: nothing at 29 pixels from the middle or beyond.
    const double edge = std::clamp((29.0 - r) / 9.0, 0.0, 1.0);
    const double window = edge * edge * (3.0 - 2.0 * edge);
    return std::min(1.0, core + halo + rays) * window;
}

void PutU16(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    Out.push_back(static_cast<std::uint8_t>(Value));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    PutU16(Out, Value & 0xFFFF);
    PutU16(Out, Value >> 16);
}

std::vector<std::uint8_t> StarFile()
{
    constexpr std::uint32_t headers = 14 + 40;
    constexpr std::uint32_t stride = Size * 3; // 192: already a multiple of four
    constexpr std::uint32_t dataSize = stride * Size;

    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutU32(out, headers + dataSize);
    PutU32(out, 0);
    PutU32(out, headers);
    PutU32(out, 40);
    PutU32(out, Size);
    PutU32(out, Size); // positive: bottom-up
    PutU16(out, 1);    // planes
    PutU16(out, 24);   // bits per pixel
    PutU32(out, 0);    // no compression
    PutU32(out, dataSize);
    PutU32(out, 2835); // 72 dots per inch
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);

    // Bottom-up: the first row stored is the bottom one.
    for (int stored = 0; stored < Size; ++stored) {
        const int y = Size - 1 - stored;
        for (int x = 0; x < Size; ++x) {
            const double v = Brightness(x + 0.5 - Size / 2.0, y + 0.5 - Size / 2.0);
            const auto level = static_cast<std::uint8_t>(std::lround(255.0 * v));
            // A faint cool tint, still near-white: blue full, green and red slightly less.
            out.push_back(level);
            out.push_back(static_cast<std::uint8_t>(std::lround(level * 0.97)));
            out.push_back(static_cast<std::uint8_t>(std::lround(level * 0.94)));
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argc > 0 ? argv[0] : "make_star_bmp");
        return 2;
    }
    const std::vector<std::uint8_t> bytes = StarFile();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
