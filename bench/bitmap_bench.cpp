// How long the bitmap reader takes per load and how much heap it holds at most while loading:
// tiny files (about 100 bytes) that claim the largest picture the reader takes, in every bit
// depth and both RLE forms; an 8 GiB sparse RLE file of that size; then the shipped star texture
// and 64 x 64 pictures in the common forms.
// The counters: peak_bytes is the most heap held at once during one load, beyond what was held
// before it; requested_bytes is everything asked for during one load.

#include "bitmap/Bitmap.h"
#include "tests/support/BmpWriter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

// Every block carries its size in front of it, so that frees can be subtracted and the peak
// found. The aligned forms keep their default implementations, which neither call nor are
// called by these.
namespace {
constexpr std::size_t Prefix = alignof(std::max_align_t);
bool Tracking = false;
std::size_t Held = 0;
std::size_t Peak = 0;
std::size_t Requested = 0;
} // namespace

void* operator new(std::size_t Size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(Size + Prefix));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = Size;
    if (Tracking) {
        Held += Size;
        Requested += Size;
        if (Held > Peak) Peak = Held;
    }
    return block + Prefix;
}

void operator delete(void* Pointer) noexcept
{
    if (Pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(Pointer) - Prefix;
    const std::size_t size = *reinterpret_cast<std::size_t*>(block);
    if (Tracking) Held = size > Held ? 0 : Held - size;
    std::free(block);
}

void operator delete(void* Pointer, std::size_t) noexcept
{
    operator delete(Pointer);
}

namespace {

using namespace bmptest;

constexpr int HeldSide = 64;

struct TUsage {
    std::size_t Peak = 0;
    std::size_t Requested = 0;
};

template <class TLoad> TUsage Measure(TLoad Load)
{
    Held = Peak = Requested = 0;
    Tracking = true;
    Load();
    Tracking = false;
    return {Peak, Requested};
}

template <class TLoad> void Run(benchmark::State& State, TLoad Load)
{
    platform::TBitmap bitmap(HeldSide, HeldSide);
    const auto once = [&] {
        try {
            Load(bitmap);
        } catch (const platform::EBitmapError&) {
            // Rejected: as much a finished load as a decoded one.
        }
    };
    for (auto _ : State) {
        once();
        benchmark::DoNotOptimize(bitmap.Pixels(0, 0));
    }
    // Once more, alone, with the allocator watching: tracking is not left on for the timed loop.
    const TUsage usage = Measure(once);
    State.counters["peak_bytes"] = static_cast<double>(usage.Peak);
    State.counters["requested_bytes"] = static_cast<double>(usage.Requested);
}

void FromMemory(benchmark::State& State, const TBytes& Bytes)
{
    State.counters["file_bytes"] = static_cast<double>(Bytes.size());
    Run(State, [&](platform::TBitmap& Bitmap) { Bitmap.LoadFromMemory(Bytes.data(), Bytes.size()); });
}

TBmpFile Claim(int BitCount, TCompression Compression, TBytes Data)
{
    TBmpFile file;
    // The largest picture read: any larger is refused before a byte of its pixels is looked at.
    file.Width = platform::MaxBitmapSide;
    file.Height = platform::MaxBitmapSide;
    file.BitCount = static_cast<std::uint16_t>(BitCount);
    file.Compression = static_cast<std::uint32_t>(Compression);
    if (BitCount <= 8) {
        file.Palette = {Black, White};
        file.ColorsUsed = 2;
    }
    if (Compression == TCompression::BitFields)
        file.Masks = BitCount == 16 ? TMasks{0xF800, 0x07E0, 0x001F} : TMasks{0xFF, 0xFF00, 0xFF0000};
    file.PixelData = std::move(Data);
    return file;
}

// A few runs and deltas, then an end of line at every pair: the walk covers the whole stream.
TBytes RleStream(bool Nibbles)
{
    TBytes stream = {255, 1, 0, 2, 255, 255, 0, 4, 1, 0, 1, 0};
    if (Nibbles) stream[8] = 0x10;
    while (stream.size() < 40)
        stream.insert(stream.end(), {0, 0});
    return stream;
}

void RegisterClaims()
{
    struct TClaim {
        const char* Name;
        TBmpFile File;
    };
    const TBytes filler(40, 0x5A);
    const TClaim claims[] = {
        {"1bit", Claim(1, TCompression::None, filler)},
        {"4bit", Claim(4, TCompression::None, filler)},
        {"8bit", Claim(8, TCompression::None, filler)},
        {"16bit", Claim(16, TCompression::None, filler)},
        {"16bit_bitfields", Claim(16, TCompression::BitFields, filler)},
        {"24bit", Claim(24, TCompression::None, filler)},
        {"32bit", Claim(32, TCompression::None, filler)},
        {"32bit_bitfields", Claim(32, TCompression::BitFields, filler)},
        {"rle4", Claim(4, TCompression::Rle4, RleStream(true))},
        {"rle8", Claim(8, TCompression::Rle8, RleStream(false))},
    };
    for (const TClaim& claim : claims) {
        benchmark::RegisterBenchmark(
            (std::string("HugeClaim/") + claim.Name).c_str(),
            [bytes = Build(claim.File)](benchmark::State& State) { FromMemory(State, bytes); });
    }
}

void RegisterPictures()
{
    TPicture picture(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.At(x, y) = (x / 8 + y / 8) % 2 == 0 ? White : Rgb(255, 0, 0);
    const std::pair<const char*, TFormat> forms[] = {
        {"8bit", {.BitCount = 8}},
        {"rle8", {.BitCount = 8, .Compression = TCompression::Rle8}},
        {"rle4", {.BitCount = 4, .Compression = TCompression::Rle4}},
        {"24bit", {.BitCount = 24}},
        {"32bit_topdown", {.BitCount = 32, .TopDown = true}},
    };
    for (const auto& [name, format] : forms) {
        benchmark::RegisterBenchmark(
            (std::string("Picture64/") + name).c_str(),
            [bytes = Encode(picture, format)](benchmark::State& State) { FromMemory(State, bytes); });
    }
}

// Nearly all of the file is a hole, which reads as zeros, each pair of them an end of line: the
// walk ends with the picture's last row, whatever the length of the file.
void SparseRle8File(benchmark::State& State)
{
    TBmpFile file = Claim(8, TCompression::Rle8, {1, 1});
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("starfield_sparse_bench_" + std::to_string(std::random_device{}()) + ".bmp");
    {
        const TBytes bytes = Build(file);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::resize_file(path, std::uintmax_t{8} << 30);
    State.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    Run(State, [&](platform::TBitmap& Bitmap) { Bitmap.LoadFromFile(path.string()); });
    std::filesystem::remove(path);
}
BENCHMARK(SparseRle8File);

void StarFromFile(benchmark::State& State)
{
    Run(State, [](platform::TBitmap& Bitmap) { Bitmap.LoadFromFile(STARFIELD_STAR_BMP); });
}
BENCHMARK(StarFromFile);

void StarFromMemory(benchmark::State& State)
{
    std::ifstream file(STARFIELD_STAR_BMP, std::ios::binary);
    const TBytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    FromMemory(State, bytes);
}
BENCHMARK(StarFromMemory);

const bool Registered = (RegisterClaims(), RegisterPictures(), true);

} // namespace
