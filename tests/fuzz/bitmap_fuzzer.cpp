// libFuzzer target for the bitmap reader: any bytes go in as the contents of "star.bmp" would.
// Besides the sanitizers' findings, the target aborts when the reader breaks one of its promises:
// a failed load changes the picture; a pixel outside the kept region is not white or one inside
// it has bits set above 0x00BBGGRR; a loaded picture has no size; or reading the same bytes from
// a file gives a different outcome from reading them from memory.

#include "bitmap/Bitmap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Held = 64;

struct TOutcome {
    std::optional<platform::TBitmapError> Error;
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels; // the held region and a one-pixel ring around it

    bool operator==(const TOutcome&) const = default;
};

void Check(bool Condition, const char* What)
{
    if (Condition) return;
    std::fprintf(stderr, "bitmap_fuzzer: %s\n", What);
    std::abort();
}

template <class TLoad> TOutcome Load(TLoad LoadInto)
{
    platform::TBitmap bitmap(Held, Held);
    TOutcome outcome;
    try {
        LoadInto(bitmap);
    } catch (const platform::EBitmapError& E) {
        outcome.Error = E.Kind();
    }
    outcome.Width = bitmap.Width();
    outcome.Height = bitmap.Height();
    if (outcome.Error) Check(outcome.Width == 0 && outcome.Height == 0, "a failed load changed the picture");
    Check(outcome.Width >= 0 && outcome.Height >= 0, "a negative size");

    outcome.Pixels.reserve((Held + 2) * (Held + 2));
    const int keptWidth = outcome.Width < Held ? outcome.Width : Held;
    const int keptHeight = outcome.Height < Held ? outcome.Height : Held;
    for (int y = -1; y <= Held; ++y) {
        for (int x = -1; x <= Held; ++x) {
            const std::uint32_t colour = bitmap.Pixels(x, y);
            const bool inside = x >= 0 && y >= 0 && x < keptWidth && y < keptHeight;
            if (inside)
                Check((colour & 0xFF000000u) == 0, "a pixel inside the picture has its top byte set");
            else
                Check(colour == 0xFFFFFFFFu, "a pixel outside the kept region is not white");
            outcome.Pixels.push_back(colour);
        }
    }
    return outcome;
}

// Cheap and stable, so whether an input also goes through a file does not change between runs.
std::uint32_t Hash(const std::uint8_t* Data, std::size_t Size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < Size; ++i)
        hash = (hash ^ Data[i]) * 16777619u;
    return hash;
}

const std::string& TempPath()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("bitmap_fuzzer_" + std::to_string(::getpid()) + ".bmp"))
            .string();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const TOutcome fromMemory = Load([&](platform::TBitmap& Bitmap) { Bitmap.LoadFromMemory(Data, Size); });
    if (!fromMemory.Error && Size > 0)
        Check(fromMemory.Width > 0 && fromMemory.Height > 0, "a loaded picture has no size");

    // One input in eight also goes through a real file, which must decode the same.
    if (Hash(Data, Size) % 8 == 0) {
        std::FILE* file = std::fopen(TempPath().c_str(), "wb");
        Check(file != nullptr, "cannot write the temporary file");
        Check(std::fwrite(Data, 1, Size, file) == Size, "cannot write the temporary file");
        std::fclose(file);
        const TOutcome fromFile = Load([&](platform::TBitmap& Bitmap) { Bitmap.LoadFromFile(TempPath()); });
        std::remove(TempPath().c_str());
        Check(fromFile == fromMemory, "the file and memory loads differ");
    }
    return 0;
}
