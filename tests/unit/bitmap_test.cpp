#include "bitmap/Bitmap.h"
#include "tests/support/BmpWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

// Heap use while a load runs: this binary replaces the global allocation functions so that the
// bytes requested while Counting is set can be summed.
namespace {
std::atomic<bool> Counting{false};
std::atomic<std::size_t> BytesRequested{0};

void* Allocate(std::size_t Size)
{
    if (Counting.load(std::memory_order_relaxed)) BytesRequested.fetch_add(Size, std::memory_order_relaxed);
    if (void* block = std::malloc(Size == 0 ? 1 : Size)) return block;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t Size, std::align_val_t Alignment)
{
    if (Counting.load(std::memory_order_relaxed)) BytesRequested.fetch_add(Size, std::memory_order_relaxed);
    const auto alignment = static_cast<std::size_t>(Alignment);
    const std::size_t rounded = (Size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
    // The Windows C runtime has no aligned_alloc; its aligned blocks need their own free.
    if (void* block = _aligned_malloc(rounded == 0 ? alignment : rounded, alignment)) return block;
#else
    if (void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return block;
#endif
    throw std::bad_alloc();
}

void FreeAligned(void* Block)
{
#if defined(_WIN32)
    _aligned_free(Block);
#else
    std::free(Block);
#endif
}
} // namespace

void* operator new(std::size_t Size)
{
    return Allocate(Size);
}
void* operator new[](std::size_t Size)
{
    return Allocate(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}
void operator delete(void* Block) noexcept
{
    std::free(Block);
}
void operator delete[](void* Block) noexcept
{
    std::free(Block);
}
void operator delete(void* Block, std::size_t) noexcept
{
    std::free(Block);
}
void operator delete[](void* Block, std::size_t) noexcept
{
    std::free(Block);
}
void operator delete(void* Block, std::align_val_t) noexcept
{
    FreeAligned(Block);
}
void operator delete[](void* Block, std::align_val_t) noexcept
{
    FreeAligned(Block);
}
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(Block);
}
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(Block);
}

#if !defined(_WIN32)
// The system's read as a file system that misbehaves serves it: while FailingReads is set, reads
// fail with that error, every one, or only the first InterruptedReadsLeft when that is set. The reader's
// calls come here, as this binary defines the function; every other read goes to the next definition (the C
// library's).
namespace {
std::atomic<int> FailingReads{0};
std::atomic<int> InterruptedReadsLeft{-1};
std::atomic<int> ReadCalls{0};
} // namespace

extern "C" ssize_t read(int Handle, void* Buffer, size_t Count)
{
    using TRead = ssize_t (*)(int, void*, size_t);
    static const auto next = reinterpret_cast<TRead>(dlsym(RTLD_NEXT, "read"));
    const int failing = FailingReads.load();
    if (failing == 0) return next(Handle, Buffer, Count);
    // A reader that never gives up is let through at last, so that it fails the test, not hangs it.
    if (ReadCalls.fetch_add(1) < 100000 &&
        (InterruptedReadsLeft.load() < 0 || InterruptedReadsLeft.fetch_sub(1) > 0)) {
        errno = failing;
        return -1;
    }
    InterruptedReadsLeft.store(-1);
    FailingReads.store(0);
    return next(Handle, Buffer, Count);
}
#endif

namespace {

using bmptest::Black;
using bmptest::Outside;
using bmptest::Rgb;
using bmptest::TBmpFile;
using bmptest::TBytes;
using bmptest::TCompression;
using bmptest::TFormat;
using bmptest::THeader;
using bmptest::TMasks;
using bmptest::TPicture;
using platform::EBitmapError;
using platform::MaxBitmapSide;
using platform::TBitmap;
using platform::TBitmapError;

static_assert(std::is_base_of_v<platform::Exception, EBitmapError>,
              "the program catches platform::Exception");

constexpr int Held = 64;

// A file on disk for the lifetime of the object.
class TTempFile {
public:
    explicit TTempFile(const TBytes& Bytes, const std::string& Tag = "bitmap")
        : Path_(std::filesystem::path(testing::TempDir()) /
                (Tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(Next_++) + ".bmp"))
    {
        std::ofstream out(Path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    ~TTempFile()
    {
        std::error_code ignored;
        std::filesystem::remove(Path_, ignored);
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    std::string Path() const { return Path_.string(); }

private:
    static inline int Next_ = 0;
    std::filesystem::path Path_;
};

enum class TPath { Memory, File };

void PrintTo(TPath Path, std::ostream* Out)
{
    *Out << (Path == TPath::File ? "LoadFromFile" : "LoadFromMemory");
}

void LoadVia(TPath Path, TBitmap& Bitmap, const TBytes& Bytes)
{
    if (Path == TPath::Memory) {
        Bitmap.LoadFromMemory(Bytes.data(), Bytes.size());
    } else {
        const TTempFile file(Bytes);
        Bitmap.LoadFromFile(file.Path());
    }
}

// The kind of error a load raises, or nothing when it succeeds.
std::optional<TBitmapError> LoadError(TPath Path, const TBytes& Bytes, TBitmap* Into = nullptr)
{
    TBitmap scratch(Held, Held);
    try {
        LoadVia(Path, Into != nullptr ? *Into : scratch, Bytes);
    } catch (const EBitmapError& E) {
        return E.Kind();
    }
    return std::nullopt;
}

std::string Hex(std::uint32_t Colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", Colour);
    return text;
}

// Compares every pixel of the held region and a ring around it: inside the picture each must be
// the expected colour, outside the picture or the held region each must read as Outside.
void ExpectPixels(const TBitmap& Bitmap, const TPicture& Expected, int HeldWidth = Held,
                  int HeldHeight = Held)
{
    ASSERT_EQ(Bitmap.Width(), Expected.Width);
    ASSERT_EQ(Bitmap.Height(), Expected.Height);
    int wrong = 0;
    for (int y = -1; y <= HeldHeight; ++y) {
        for (int x = -1; x <= HeldWidth; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < std::min(Expected.Width, HeldWidth) &&
                                y < std::min(Expected.Height, HeldHeight);
            const std::uint32_t want = inside ? Expected.At(x, y) : Outside;
            const std::uint32_t got = Bitmap.Pixels(x, y);
            if (got != want && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Hex(got) << ", expected "
                              << Hex(want);
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels differ";
}

// A picture from rows of colours, top row first.
TPicture Rows(const std::vector<std::vector<std::uint32_t>>& Rows)
{
    TPicture picture(static_cast<int>(Rows.at(0).size()), static_cast<int>(Rows.size()));
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            picture.At(x, y) = Rows[y].at(x);
    return picture;
}

TBytes Concat(std::initializer_list<TBytes> Parts)
{
    TBytes all;
    for (const TBytes& part : Parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TBytes Le16(std::uint16_t Value)
{
    return {static_cast<std::uint8_t>(Value), static_cast<std::uint8_t>(Value >> 8)};
}

TBytes Le32(std::uint32_t Value)
{
    return Concat({Le16(static_cast<std::uint16_t>(Value)), Le16(static_cast<std::uint16_t>(Value >> 16))});
}

// ---------------------------------------------------------------------------------------------
// One picture stored in every accepted form decodes to the same pixels.

const std::uint32_t Red = Rgb(255, 0, 0);
const std::uint32_t Green = Rgb(0, 255, 0);
const std::uint32_t Blue = Rgb(0, 0, 255);

// 9 x 5: an odd width, so rows need padding and nibbles and bits do not fill the last byte;
// even rows have runs of three (encoded RLE runs), odd rows change at every pixel (absolute
// runs). Channels are 0 or 255, which every mask width stores exactly.
TPicture Reference(int BitCount)
{
    const std::uint32_t colours[4] = {Red, Green, Blue, bmptest::White};
    TPicture picture(9, 5);
    for (int y = 0; y < picture.Height; ++y) {
        for (int x = 0; x < picture.Width; ++x) {
            const int index = (y % 2 == 0 ? x / 3 + y : x + y) % (BitCount == 1 ? 2 : 4);
            picture.At(x, y) = colours[index];
        }
    }
    return picture;
}

struct TFormCase {
    std::string Name;
    TFormat Format;
};

std::vector<TFormCase> AllForms()
{
    const std::pair<THeader, const char*> headers[] = {{THeader::Core, "Core"}, {THeader::Info, "Info"},
                                                       {THeader::V2, "V2"},     {THeader::V3, "V3"},
                                                       {THeader::V4, "V4"},     {THeader::V5, "V5"}};
    std::vector<TFormCase> forms;
    for (const auto& [header, headerName] : headers) {
        const bool core = header == THeader::Core;
        for (const int bits : {1, 4, 8, 16, 24, 32}) {
            std::vector<std::pair<TCompression, TMasks>> compressions = {{TCompression::None, {}}};
            if (!core && bits == 4) compressions.push_back({TCompression::Rle4, {}});
            if (!core && bits == 8) compressions.push_back({TCompression::Rle8, {}});
            if (!core && bits == 16) {
                compressions.push_back({TCompression::BitFields, {0xF800, 0x07E0, 0x001F}});
                compressions.push_back({TCompression::BitFields, {0x001F, 0x03E0, 0x7C00}});
            }
            if (!core && bits == 32) {
                compressions.push_back({TCompression::BitFields, {0x000000FF, 0x0000FF00, 0x00FF0000}});
                compressions.push_back({TCompression::BitFields, {0x3FF00000, 0x000FFC00, 0x000003FF}});
            }
            for (std::size_t c = 0; c < compressions.size(); ++c) {
                const auto [compression, masks] = compressions[c];
                const bool rle = compression == TCompression::Rle4 || compression == TCompression::Rle8;
                for (const bool topDown : {false, true}) {
                    if (topDown && (core || rle)) continue;
                    std::string name = std::string(headerName) + "_" + std::to_string(bits) + "bit";
                    if (compression == TCompression::Rle4) name += "_Rle4";
                    if (compression == TCompression::Rle8) name += "_Rle8";
                    if (compression == TCompression::BitFields) name += "_BitFields" + std::to_string(c);
                    name += topDown ? "_TopDown" : "_BottomUp";
                    forms.push_back({name, {header, bits, compression, topDown, masks}});
                }
            }
        }
    }
    return forms;
}

void PrintTo(const TFormCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class BitmapForms : public testing::TestWithParam<std::tuple<TFormCase, TPath>> {};

TEST_P(BitmapForms, DecodesTheReferencePicture)
{
    const auto& [form, path] = GetParam();
    const TPicture picture = Reference(form.Format.BitCount);
    TBitmap bitmap(Held, Held);
    LoadVia(path, bitmap, bmptest::Encode(picture, form.Format));
    ExpectPixels(bitmap, picture);
}

INSTANTIATE_TEST_SUITE_P(AllAccepted, BitmapForms,
                         testing::Combine(testing::ValuesIn(AllForms()),
                                          testing::Values(TPath::Memory, TPath::File)),
                         [](const auto& Info) {
                             return std::get<0>(Info.param).Name +
                                    (std::get<1>(Info.param) == TPath::File ? "_File" : "_Memory");
                         });

// ---------------------------------------------------------------------------------------------
// Hand-made files whose pixel bytes are written out here, so the reader is checked against the
// format itself and not only against the test writer's idea of it.

struct TFixture {
    std::string Name;
    TBytes Bytes;
    TPicture Expected;
};

const std::uint32_t P0 = Rgb(9, 9, 9); // palette entry 0, told apart from black "never written"
const std::uint32_t P1 = Rgb(200, 100, 50);
const std::uint32_t P2 = Rgb(10, 220, 30);
const std::uint32_t P3 = Rgb(40, 50, 240);
const std::vector<std::uint32_t> Palette4 = {P0, P1, P2, P3};

TBmpFile Indexed(int Width, int Height, int BitCount, TBytes Data,
                 std::vector<std::uint32_t> Palette = Palette4)
{
    TBmpFile file;
    file.Width = Width;
    file.Height = Height;
    file.BitCount = static_cast<std::uint16_t>(BitCount);
    file.ColorsUsed = static_cast<std::uint32_t>(Palette.size());
    file.Palette = std::move(Palette);
    file.PixelData = std::move(Data);
    return file;
}

TBmpFile Rle(int Width, int Height, int BitCount, TBytes Stream,
             std::vector<std::uint32_t> Palette = Palette4)
{
    TBmpFile file = Indexed(Width, Height, BitCount, std::move(Stream), std::move(Palette));
    file.Compression = static_cast<std::uint32_t>(BitCount == 8 ? TCompression::Rle8 : TCompression::Rle4);
    return file;
}

TBmpFile Direct(int Width, int Height, int BitCount, TBytes Data, std::optional<TMasks> Masks = std::nullopt,
                THeader Header = THeader::Info)
{
    TBmpFile file;
    file.HeaderSize = static_cast<std::uint32_t>(Header);
    file.Width = Width;
    file.Height = Height;
    file.BitCount = static_cast<std::uint16_t>(BitCount);
    if (Masks) file.Compression = static_cast<std::uint32_t>(TCompression::BitFields);
    file.Masks = Masks;
    file.PixelData = std::move(Data);
    return file;
}

TPicture LonePixel(std::uint32_t Colour)
{
    TPicture picture(64, 64, Black);
    picture.At(10, 2) = Colour;
    return picture;
}

std::vector<TFixture> Fixtures()
{
    std::vector<TFixture> cases;
    const auto add = [&](std::string Name, const TBmpFile& File, TPicture Expected) {
        cases.push_back({std::move(Name), bmptest::Build(File), std::move(Expected)});
    };

    {
        // 64 x 64 at 24 bits, bottom-up: the row shown at y = 2 is stored 61st, 192 bytes a row.
        TBytes data(64 * 192, 0);
        const std::size_t at = 61 * 192 + 10 * 3;
        data[at] = 0x30; // blue
        data[at + 1] = 0x20;
        data[at + 2] = 0x10; // red
        add("LonePixel24BottomUp", Direct(64, 64, 24, data), LonePixel(Rgb(0x10, 0x20, 0x30)));
    }
    {
        TBytes data(64 * 64, 0);
        data[2 * 64 + 10] = 1;
        add("LonePixel8TopDown", Indexed(64, -64, 8, data, {Black, P1}), LonePixel(P1));
    }
    // Delta from the bottom-left corner to x = 10, 61 rows up: the row shown at y = 2.
    add("LonePixelRle8", Rle(64, 64, 8, {0, 2, 10, 61, 1, 1, 0, 1}, {Black, P1}), LonePixel(P1));
    add("LonePixelRle4", Rle(64, 64, 4, {0, 2, 10, 61, 1, 0x10, 0, 1}, {Black, P1}), LonePixel(P1));

    add("OneBitMostSignificantFirst", Indexed(9, 1, 1, {0x80, 0x80, 0, 0}, {P0, P1}),
        Rows({{P1, P0, P0, P0, P0, P0, P0, P0, P1}}));
    add("FourBitHighNibbleFirst", Indexed(3, 1, 4, {0x12, 0x30, 0, 0}), Rows({{P1, P2, P3}}));

    {
        // A full 16-entry palette, colours-used 0: index 15 is the last entry.
        std::vector<std::uint32_t> palette(16, P0);
        palette[15] = P3;
        TBmpFile file = Indexed(2, 1, 4, {0xF0, 0, 0, 0}, palette);
        file.ColorsUsed = 0;
        add("ColoursUsedZeroMeansFullPalette", file, Rows({{P3, P0}}));
    }
    {
        // 300 colours claimed for a 1-bit picture: only 2 entries are read.
        TBmpFile file = Indexed(2, 1, 1, {0x40, 0, 0, 0}, {P0, P1});
        file.ColorsUsed = 300;
        add("ColoursUsedCappedAtBitCount", file, Rows({{P0, P1}}));
    }
    add("IndexPastPaletteIsBlack", Indexed(4, 1, 8, {0, 1, 2, 255}, {P0, P1}),
        Rows({{P0, P1, Black, Black}}));
    add("IndexPastPaletteIsBlackRle8", Rle(3, 1, 8, {2, 7, 1, 1, 0, 1}, {P0, P1}),
        Rows({{Black, Black, P1}}));
    add("IndexPastPaletteIsBlackRle4", Rle(3, 1, 4, {3, 0x19, 0, 1}, {P0, P1}), Rows({{P1, Black, P1}}));
    {
        // The core header's palette entries are 3 bytes, and it always has the full palette.
        std::vector<std::uint32_t> palette(256, Black);
        palette[0] = P0;
        palette[1] = P1;
        TBmpFile file = Indexed(2, 1, 8, {1, 0, 0, 0}, palette);
        file.HeaderSize = static_cast<std::uint32_t>(THeader::Core);
        add("CorePaletteOfThreeByteEntries", file, Rows({{P1, P0}}));
    }

    {
        // The core header's sizes are unsigned: 32768 rows (0x8000) are bottom-up, not top-down.
        constexpr int rows = 0x8000;
        TBytes data(rows * 4, 0);
        data[0] = 0x11;                   // bottom row's blue
        data[data.size() - 4 + 2] = 0x22; // top row's red
        TBmpFile file = Direct(1, rows, 24, data, std::nullopt, THeader::Core);
        TPicture expected(1, rows, Black);
        expected.At(0, 0) = Rgb(0x22, 0, 0);
        expected.At(0, rows - 1) = Rgb(0, 0, 0x11);
        add("CoreHeightIsUnsigned", file, expected);
    }

    // 16 bits, 5-5-5: a channel's 31 is 255, 16 is 132 (16 * 255 / 31 = 131.6), 1 is 8.
    add("FiveBitChannelsExpand",
        Direct(5, 1, 16,
               Concat({Le16(0x7C00), Le16(0x03E0), Le16(0x0010), Le16(0x0421), Le16(0x7FFF), Le16(0)})),
        Rows({{Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 132), Rgb(8, 8, 8), bmptest::White}}));
    {
        // 5-6-5 masks after a 40-byte header, then inside a 56-byte one: green 1 of 63 is 4.
        const TMasks masks{0xF800, 0x07E0, 0x001F};
        const TBytes data = Concat({Le16(0xF800), Le16(0x0020), Le16(0x0841), Le16(0x001F)});
        const TPicture expected = Rows({{Rgb(255, 0, 0), Rgb(0, 4, 0), Rgb(8, 8, 8), Rgb(0, 0, 255)}});
        add("Masks565AfterInfoHeader", Direct(4, 1, 16, data, masks), expected);
        add("Masks565InsideV3Header", Direct(4, 1, 16, data, masks, THeader::V3), expected);
    }
    add("ThirtyTwoBitDefaultIgnoresTopByte", Direct(2, 1, 32, Concat({Le32(0x00FF8040), Le32(0xAB123456)})),
        Rows({{Rgb(0xFF, 0x80, 0x40), Rgb(0x12, 0x34, 0x56)}}));
    add("ThirtyTwoBitSwappedMasks",
        Direct(1, 1, 32, Le32(0x00123456), TMasks{0x000000FF, 0x0000FF00, 0x00FF0000}),
        Rows({{Rgb(0x56, 0x34, 0x12)}}));
    // A zero red mask gives 0; green 0b101 has a gap (values 0, 1, 4, 5 of 5); blue is one bit.
    add("ZeroAndGappedMasks",
        Direct(4, 1, 16, Concat({Le16(0xFFFF), Le16(0x0004), Le16(0x0001), Le16(0x8000)}),
               TMasks{0, 0x0005, 0x8000}),
        Rows({{Rgb(0, 255, 255), Rgb(0, 204, 0), Rgb(0, 51, 0), Rgb(0, 0, 255)}}));
    // A 32-bit wide mask and one of only the top bit: no shift reaches 32.
    add("WholeWordAndTopBitMasks",
        Direct(2, 1, 32, Concat({Le32(0xFFFFFFFF), Le32(0x80000000)}), TMasks{0xFFFFFFFF, 0, 0x80000000}),
        Rows({{Rgb(255, 0, 255), Rgb(128, 0, 255)}}));

    // RLE8: an encoded run, an absolute run of 3 with its pad byte, an end of line, a delta, an
    // end of line, then the end of the bitmap. Rows are stored from the bottom (y = 3) up.
    add("Rle8Escapes", Rle(6, 4, 8, {3, 1,             // y = 3: three of P1
                                     0, 3, 2, 3, 2, 0, // absolute P2 P3 P2, padded
                                     0, 0,             // end of line: y = 2 is left unwritten
                                     0, 2, 2, 1,       // delta: x = 2, up to y = 1
                                     2, 3,             // two of P3
                                     0, 0,             // end of line: y = 0
                                     1, 0,             // one of P0
                                     0, 1}),           // end of bitmap
        Rows({{P0, Black, Black, Black, Black, Black},
              {Black, Black, P3, P3, Black, Black},
              {Black, Black, Black, Black, Black, Black},
              {P1, P1, P1, P2, P3, P2}}));
    // RLE4: an encoded run alternates its two nibbles; an absolute run of 5 nibbles takes 3 bytes
    // and a pad byte, after which "1, 0x02" must be read as a run, not as the end of the bitmap.
    add("Rle4Escapes", Rle(6, 2, 4, {6, 0x12, 0, 0, 0, 5, 0x31, 0x23, 0x10, 0, 1, 0x02, 0, 1}),
        Rows({{P3, P1, P2, P3, P1, P0}, {P1, P2, P1, P2, P1, P2}}));
    // An absolute run of 3 nibbles takes 2 bytes; the fourth nibble is not a pixel.
    add("Rle4OddAbsoluteRunIgnoresLastNibble", Rle(5, 1, 4, {0, 3, 0x23, 0x11, 0, 1}),
        Rows({{P2, P3, P1, Black, Black}}));
    // A run past the right edge loses the rest; it does not wrap into the next row.
    add("Rle8RunPastRightEdgeIsDropped", Rle(4, 2, 8, {6, 1, 0, 0, 1, 2, 0, 1}),
        Rows({{P2, Black, Black, Black}, {P1, P1, P1, P1}}));
    add("Rle8AbsolutePastRightEdgeIsDropped", Rle(3, 2, 8, {0, 5, 1, 2, 3, 1, 2, 0, 0, 0, 1, 3, 0, 1}),
        Rows({{P3, Black, Black}, {P1, P2, P3}}));
    add("Rle8DeltaPastRightEdgeStopsAtIt", Rle(3, 1, 8, {0, 2, 200, 0, 1, 1, 0, 1}),
        Rows({{Black, Black, Black}}));
    // Data that just ends leaves the rest black: after a whole pair, inside one, inside an
    // absolute run, inside a delta.
    add("Rle8EndsAfterAPair", Rle(4, 2, 8, {2, 1}),
        Rows({{Black, Black, Black, Black}, {P1, P1, Black, Black}}));
    add("Rle8EndsInsideAPair", Rle(2, 1, 8, {2, 1, 0}), Rows({{P1, P1}}));
    add("Rle8EndsInsideAbsoluteRun", Rle(4, 1, 8, {0, 4, 1, 2}), Rows({{P1, P2, Black, Black}}));
    add("Rle8EndsInsideDelta", Rle(2, 1, 8, {1, 3, 0, 2, 1}), Rows({{P3, Black}}));
    add("Rle4EndsInsideAbsoluteRun", Rle(4, 1, 4, {0, 4, 0x12}), Rows({{P1, P2, Black, Black}}));
    // A delta or end of line that leaves the top ends the picture: what follows is not drawn.
    add("Rle8DeltaPastTopEnds", Rle(2, 2, 8, {1, 1, 0, 2, 0, 5, 2, 2, 0, 1}),
        Rows({{Black, Black}, {P1, Black}}));
    add("Rle8EndOfLinePastTopEnds", Rle(2, 1, 8, {1, 1, 0, 0, 2, 2, 0, 1}), Rows({{P1, Black}}));
    {
        // 100 x 100: a delta to the second row from the top, one pixel, a delta and an absolute run
        // right of the held region, then the top row (stored last) gets a run of 255, wider than
        // both the picture and the held region.
        TPicture expected(100, 100, Black);
        for (int x = 0; x < 100; ++x)
            expected.At(x, 0) = P1;
        expected.At(0, 1) = P2;
        for (int x = 71; x < 74; ++x)
            expected.At(x, 1) = P3;
        add("Rle8RunsPastHeldRegion",
            Rle(100, 100, 8, {0, 2, 0, 98, 1, 2, 0, 2, 70, 0, 0, 3, 3, 3, 3, 0, 0, 0, 255, 1, 0, 1}),
            expected);
    }

    {
        // 40000 do-nothing deltas (160 KB) before the picture's own stream: the stream is read
        // in pieces, and nothing may be lost or repeated where one piece ends and the next starts.
        TPicture picture(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.At(x, y) = Palette4[(x * 7 + y * 3) / 5 % 4];
        TBmpFile file = bmptest::Describe(picture, {.BitCount = 8, .Compression = TCompression::Rle8});
        TBytes stream;
        for (int i = 0; i < 40000; ++i)
            stream.insert(stream.end(), {0, 2, 0, 0});
        stream.insert(stream.end(), file.PixelData.begin(), file.PixelData.end());
        file.PixelData = stream;
        add("Rle8LongStream", file, picture);
    }
    {
        // Zero bytes between the palette and the data: the data offset is followed.
        TBmpFile file = Direct(2, 1, 24, {1, 2, 3, 4, 5, 6, 0, 0});
        file.Gap = 10;
        add("DataOffsetPastTheHeaders", file, Rows({{Rgb(3, 2, 1), Rgb(6, 5, 4)}}));
    }
    {
        // A data offset of 0 is followed too: the one pixel is read from "BM" and the file size.
        TBmpFile file = Direct(1, 1, 24, {0, 0, 0, 0});
        file.DataOffset = 0;
        add("DataOffsetOfZeroReadsTheFileHeader", file, Rows({{Rgb(58, 'M', 'B')}}));
    }
    {
        // The last row's padding may be left off; the rows themselves may not.
        TBmpFile file = Direct(1, 2, 24, {1, 2, 3, 0, 4, 5, 6});
        add("LastRowPaddingMayBeMissing", file, Rows({{Rgb(6, 5, 4)}, {Rgb(3, 2, 1)}}));
    }
    {
        // Larger than the held region: only the top-left 64 x 64 is kept, the rest reads white.
        TPicture picture(100, 70);
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x)
                picture.At(x, y) = Rgb(x, y, x ^ y);
        add("LargerThanHeldRegion24", bmptest::Describe(picture, {.Header = THeader::Info, .BitCount = 24}),
            picture);
        add("LargerThanHeldRegion32TopDown",
            bmptest::Describe(picture, {.Header = THeader::V5, .BitCount = 32, .TopDown = true}), picture);
    }
    add("SmallerThanHeldRegion",
        Direct(3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1}),
        Rows({{Rgb(7, 8, 9), Rgb(4, 5, 6), Rgb(1, 2, 3)}, {Rgb(3, 2, 1), Rgb(6, 5, 4), Rgb(9, 8, 7)}}));
    return cases;
}

void PrintTo(const TFixture& Case, std::ostream* Out)
{
    *Out << Case.Name << " (" << Case.Bytes.size() << " bytes)";
}

class BitmapFixtures : public testing::TestWithParam<std::tuple<TFixture, TPath>> {};

TEST_P(BitmapFixtures, DecodesTheExpectedPixels)
{
    const auto& [fixture, path] = GetParam();
    TBitmap bitmap(Held, Held);
    LoadVia(path, bitmap, fixture.Bytes);
    ExpectPixels(bitmap, fixture.Expected);
}

INSTANTIATE_TEST_SUITE_P(HandMade, BitmapFixtures,
                         testing::Combine(testing::ValuesIn(Fixtures()),
                                          testing::Values(TPath::Memory, TPath::File)),
                         [](const auto& Info) {
                             return std::get<0>(Info.param).Name +
                                    (std::get<1>(Info.param) == TPath::File ? "_File" : "_Memory");
                         });

// ---------------------------------------------------------------------------------------------
// Malformed files, each with the kind of error it must raise.

struct TReject {
    std::string Name;
    TBytes Bytes;
    TBitmapError Kind;
};

TBmpFile With(TBmpFile File, const std::function<void(TBmpFile&)>& Change)
{
    Change(File);
    return File;
}

std::vector<TReject> Rejects()
{
    using E = TBitmapError;
    using F = TBmpFile&;
    const TBmpFile good24 = Direct(2, 2, 24, TBytes(16, 0x55));
    const TBmpFile good8 = Indexed(2, 2, 8, TBytes(8, 1), std::vector<std::uint32_t>(256, P1));
    const TBytes good = bmptest::Build(good24);
    const std::int32_t intMax = std::numeric_limits<std::int32_t>::max();
    const std::int32_t intMin = std::numeric_limits<std::int32_t>::min();

    std::vector<TReject> cases;
    const auto add = [&](std::string Name, E Kind, TBytes Bytes) {
        cases.push_back({std::move(Name), std::move(Bytes), Kind});
    };
    // Base with one or more fields changed.
    const auto field = [&](std::string Name, E Kind, const TBmpFile& Base,
                           const std::function<void(TBmpFile&)>& Change) {
        add(std::move(Name), Kind, bmptest::Build(With(Base, Change)));
    };
    const auto cut = [](const TBmpFile& File, std::size_t Size) {
        return bmptest::Truncated(bmptest::Build(File), Size);
    };

    for (std::size_t size = 1; size <= 13; ++size)
        add("Cut" + std::to_string(size) + "Bytes", E::TooShort, bmptest::Truncated(good, size));

    field("SignatureBA", E::NoSignature, good24, [](F File) { File.Signature = {'B', 'A'}; });
    field("SignatureMB", E::NoSignature, good24, [](F File) { File.Signature = {'M', 'B'}; });
    field("SignatureLowerCase", E::NoSignature, good24, [](F File) { File.Signature = {'b', 'm'}; });
    add("FourteenZeroBytes", E::NoSignature, TBytes(14, 0));

    for (const std::size_t size : {14, 15, 17, 30, 53})
        add("CutInsideInfoHeaderAt" + std::to_string(size), E::TruncatedHeader,
            bmptest::Truncated(good, size));
    add("CutInsideV5HeaderAt114", E::TruncatedHeader,
        cut(With(good24, [](F File) { File.HeaderSize = 124; }), 114));
    add("CutInsideCoreHeaderAt25", E::TruncatedHeader,
        cut(With(good24, [](F File) { File.HeaderSize = 12; }), 25));
    {
        TBytes huge = good;
        bmptest::PutU32(huge, 14, 0xFFFFFFFF);
        add("HeaderSizeFarPastTheEnd", E::TruncatedHeader, huge);
    }

    // Gap: enough bytes after any of these sizes that only the size itself is wrong.
    for (const std::uint32_t size : {0u, 11u, 13u, 16u, 39u})
        field("HeaderSize" + std::to_string(size), E::BadHeaderSize,
              With(good24, [](F File) { File.Gap = 40; }), [size](F File) { File.HeaderSize = size; });

    for (const std::uint16_t planes : {0, 2, 0xFFFF})
        field("Planes" + std::to_string(planes), E::BadPlaneCount, good24,
              [planes](F File) { File.Planes = planes; });
    field("CorePlanes2", E::BadPlaneCount, good24, [](F File) { File.HeaderSize = 12, File.Planes = 2; });

    for (const std::uint16_t bits : {0, 2, 3, 7, 15, 48, 64, 0xFFFF})
        field("BitCount" + std::to_string(bits), E::BadBitCount, good24,
              [bits](F File) { File.BitCount = bits; });
    field("CoreBitCount2", E::BadBitCount, good24, [](F File) { File.HeaderSize = 12, File.BitCount = 2; });

    for (const std::uint32_t compression : {4u, 5u, 6u, 0xFFFFFFFFu})
        field("Compression" + std::to_string(compression), E::BadCompression, good24,
              [compression](F File) { File.Compression = compression; });
    field("Rle8At4Bits", E::BadCompression, good8, [](F File) { File.BitCount = 4, File.Compression = 1; });
    field("Rle4At8Bits", E::BadCompression, good8, [](F File) { File.Compression = 2; });
    field("Rle8At24Bits", E::BadCompression, good24, [](F File) { File.Compression = 1; });
    field("BitFieldsAt8Bits", E::BadCompression, good8, [](F File) { File.Compression = 3; });
    field("BitFieldsAt24Bits", E::BadCompression, good24, [](F File) {
        File.Compression = 3, File.Masks = TMasks{1, 2, 4};
    });
    field("Rle8TopDown", E::CompressedTopDown, good8, [](F File) { File.Compression = 1, File.Height = -2; });
    field("Rle4TopDown", E::CompressedTopDown, good8,
          [](F File) { File.BitCount = 4, File.Compression = 2, File.Height = -2; });

    for (const auto& width : {std::pair{"0", 0}, std::pair{"Minus1", -1}, std::pair{"Minus2To31", intMin}})
        field(std::string("Width") + width.first, E::BadWidth, good24,
              [value = width.second](F File) { File.Width = value; });
    field("CoreWidth0", E::BadWidth, good24, [](F File) { File.HeaderSize = 12, File.Width = 0; });
    field("Height0", E::BadHeight, good24, [](F File) { File.Height = 0; });
    field("HeightMinus2To31", E::BadHeight, good24, [=](F File) { File.Height = intMin; });
    field("CoreHeight0", E::BadHeight, good24, [](F File) { File.HeaderSize = 12, File.Height = 0; });

    add("CutInsidePalette", E::TruncatedColorTable, cut(good8, 54 + 100 * 4 + 2));
    add("CutRightAfterHeader", E::TruncatedColorTable, cut(good8, 54));
    add("CorePaletteCut", E::TruncatedColorTable,
        cut(With(good8, [](F File) { File.HeaderSize = 12; }), 26 + 255 * 3 + 1));
    add("BitFieldMasksCut", E::TruncatedColorTable, cut(Direct(1, 1, 16, {}, TMasks{1, 2, 4}), 54 + 8));
    field("ColoursUsedMoreThanPresent", E::TruncatedColorTable, Indexed(1, 1, 4, {}), [](F File) {
        File.ColorsUsed = 16, File.Palette = {P0, P1};
    });
    field("ColoursUsedZeroButPaletteShort", E::TruncatedColorTable, Indexed(1, 1, 8, {}),
          [](F File) { File.ColorsUsed = 0; });

    field("DataOffsetPastTheEnd", E::MissingPixelData, good24, [](F File) { File.DataOffset = 1000; });
    field("DataOffsetPastTheEndRle", E::MissingPixelData, Rle(2, 2, 8, {0, 1}),
          [](F File) { File.DataOffset = 0xFFFFFFFF; });
    field("NoPixelData", E::MissingPixelData, good24, [](F File) { File.PixelData.clear(); });
    add("LastRowMissing", E::MissingPixelData, bmptest::Truncated(good, good.size() - 8));
    add("CutInsideLastRowPixels", E::MissingPixelData, bmptest::Truncated(good, good.size() - 3));
    field("TopDownLastRowMissing", E::MissingPixelData, good24, [](F File) { File.Height = -3; });
    field("HugePicture24", E::MissingPixelData, good24,
          [](F File) { File.Width = File.Height = MaxBitmapSide; });
    field("HugePicture32", E::MissingPixelData, good24,
          [=](F File) { File.BitCount = 32, File.Width = File.Height = MaxBitmapSide; });
    field("HugeWidth1Bit", E::MissingPixelData, good8,
          [=](F File) { File.BitCount = 1, File.Width = MaxBitmapSide, File.Height = 1; });
    field("HugeTopDownHeight", E::MissingPixelData, good24, [=](F File) { File.Height = -MaxBitmapSide; });

    // One pixel more than the largest side, in either direction and either row order, in every
    // form; the core header's 16-bit sizes reach past it too.
    const std::int32_t tooLarge = MaxBitmapSide + 1;
    field("WiderThanTheLargestSide", E::TooLarge, good24, [=](F File) { File.Width = tooLarge; });
    field("TallerThanTheLargestSide", E::TooLarge, good24, [=](F File) { File.Height = tooLarge; });
    field("TallerTopDown", E::TooLarge, good24, [=](F File) { File.Height = -tooLarge; });
    field("Max", E::TooLarge, good24, [=](F File) { File.Width = File.Height = intMax; });
    field("CoreMax", E::TooLarge, good24, [](F File) { File.HeaderSize = 12, File.Width = 0xFFFF; });
    field("TallerRle8", E::TooLarge, Rle(2, 2, 8, {0, 1}), [=](F File) { File.Height = tooLarge; });
    field("WiderRle4", E::TooLarge, Rle(2, 2, 4, {0, 1}), [=](F File) { File.Width = intMax; });
    return cases;
}

void PrintTo(const TReject& Case, std::ostream* Out)
{
    *Out << Case.Name << " (" << Case.Bytes.size() << " bytes)";
}

class BitmapRejects : public testing::TestWithParam<std::tuple<TReject, TPath>> {};

TEST_P(BitmapRejects, RaisesItsKind)
{
    const auto& [reject, path] = GetParam();
    EXPECT_EQ(LoadError(path, reject.Bytes), reject.Kind);
}

INSTANTIATE_TEST_SUITE_P(Malformed, BitmapRejects,
                         testing::Combine(testing::ValuesIn(Rejects()),
                                          testing::Values(TPath::Memory, TPath::File)),
                         [](const auto& Info) {
                             return std::get<0>(Info.param).Name +
                                    (std::get<1>(Info.param) == TPath::File ? "_File" : "_Memory");
                         });

// ---------------------------------------------------------------------------------------------
// Loading as the program does.

TEST(BitmapLoad, ZeroLengthFileIsAnEmptyPicture)
{
    for (const TPath path : {TPath::Memory, TPath::File}) {
        TBitmap bitmap(Held, Held);
        LoadVia(TPath::Memory, bitmap, bmptest::Encode(Reference(24), {}));
        ASSERT_EQ(LoadError(path, {}, &bitmap), std::nullopt);
        ExpectPixels(bitmap, TPicture(0, 0));
    }
    TBitmap bitmap(Held, Held);
    EXPECT_NO_THROW(bitmap.LoadFromMemory(nullptr, 0));
    EXPECT_EQ(bitmap.Pixels(0, 0), Outside);
}

TEST(BitmapLoad, NothingLoadedReadsWhite)
{
    const TBitmap bitmap(Held, Held);
    ExpectPixels(bitmap, TPicture(0, 0));
}

#if !defined(_WIN32)
// What lies under the name decides whether it is read at all: only a regular file, after links
// are followed, and never by waiting. Each case is set up in a fresh folder as "star.bmp". The
// cases are POSIX file kinds (FIFOs, devices, symbolic links, modes), so the Windows build has
// none of them.
struct TNameCase {
    const char* Name;
    // Makes Folder/star.bmp; false when the case cannot be made here (the reason in Why).
    std::function<bool(const std::filesystem::path& Folder, std::string& Why)> Make;
    std::optional<TBitmapError> Kind;
};

void PrintTo(const TNameCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

bool LinkTo(const std::filesystem::path& Target, const std::filesystem::path& Folder)
{
    std::error_code error;
    std::filesystem::create_symlink(Target, Folder / "star.bmp", error);
    return !error;
}

bool LinkToDevice(const char* Device, const std::filesystem::path& Folder, std::string& Why)
{
    if (!std::filesystem::exists(Device)) {
        Why = std::string(Device) + " does not exist here";
        return false;
    }
    return LinkTo(Device, Folder);
}

// A listening Unix socket at Path, as a running server leaves one.
bool BindSocket(const std::filesystem::path& Path, std::string& Why)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (Path.native().size() >= sizeof address.sun_path) {
        Why = "the temporary folder's path is too long for a socket";
        return false;
    }
    std::strcpy(address.sun_path, Path.c_str());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The name stays in the folder once the socket is closed.
    if (socket >= 0) ::close(socket);
    return bound;
}

std::vector<TNameCase> NameCases()
{
    using std::filesystem::path;
    const auto write = [](const path& File, const TBytes& Bytes) {
        std::ofstream out(File, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        return static_cast<bool>(out);
    };
    return {
        {"Missing", [](const path&, std::string&) { return true; }, TBitmapError::NotFound},
        {"DanglingLink", [](const path& F, std::string&) { return LinkTo(F / "gone.bmp", F); },
         TBitmapError::NotFound},
        {"Folder",
         [](const path& F, std::string&) { return std::filesystem::create_directory(F / "star.bmp"); },
         TBitmapError::NotRegularFile},
        {"LinkToFolder", [](const path& F, std::string&) { return LinkTo(F, F); },
         TBitmapError::NotRegularFile},
        {"FifoWithNoWriter",
         [](const path& F, std::string&) { return ::mkfifo((F / "star.bmp").c_str(), 0600) == 0; },
         TBitmapError::NotRegularFile},
        {"LinkToDevZero", [](const path& F, std::string& Why) { return LinkToDevice("/dev/zero", F, Why); },
         TBitmapError::NotRegularFile},
        {"LinkToDevUrandom",
         [](const path& F, std::string& Why) { return LinkToDevice("/dev/urandom", F, Why); },
         TBitmapError::NotRegularFile},
        {"LinkToDevNull", [](const path& F, std::string& Why) { return LinkToDevice("/dev/null", F, Why); },
         TBitmapError::NotRegularFile},
        {"LinkToDevFull", [](const path& F, std::string& Why) { return LinkToDevice("/dev/full", F, Why); },
         TBitmapError::NotRegularFile},
        {"Socket", [](const path& F, std::string& Why) { return BindSocket(F / "star.bmp", Why); },
         TBitmapError::NotRegularFile},
        {"LinkToItself", [](const path& F, std::string&) { return LinkTo("star.bmp", F); },
         TBitmapError::LinkLoop},
        {"Unreadable",
         [write](const path& F, std::string& Why) {
             if (::geteuid() == 0) {
                 Why = "root may read any file";
                 return false;
             }
             return write(F / "star.bmp", bmptest::Encode(Reference(24), {})) &&
                    ::chmod((F / "star.bmp").c_str(), 0) == 0;
         },
         TBitmapError::AccessDenied},
        // A zero-length regular file is an empty picture, through a link too.
        {"ZeroLengthFile", [write](const path& F, std::string&) { return write(F / "star.bmp", {}); },
         std::nullopt},
        {"LinkToZeroLengthFile",
         [write](const path& F, std::string&) {
             return write(F / "empty.bmp", {}) && LinkTo("empty.bmp", F);
         },
         std::nullopt},
        {"LinkToBitmap",
         [write](const path& F, std::string&) {
             return write(F / "real.bmp", bmptest::Encode(Reference(24), {})) && LinkTo(F / "real.bmp", F);
         },
         std::nullopt},
    };
}

class BitmapName : public testing::TestWithParam<TNameCase> {};

TEST_P(BitmapName, IsReadOnlyWhenARegularFileAndNeverWaits)
{
    const TNameCase& name = GetParam();
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) /
                                         ("bitmap_name_" + std::to_string(::getpid()) + "_" + name.Name);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::string why;
    if (!name.Make(folder, why)) {
        std::filesystem::remove_all(folder);
        if (!why.empty()) GTEST_SKIP() << why;
        FAIL() << "could not make the case";
    }
    const std::string file = (folder / "star.bmp").string();

    // The load runs on its own thread so that one that blocks fails here instead of hanging the
    // test; a writer opening the FIFO then lets it go.
    auto load = std::async(std::launch::async, [&file]() -> std::optional<TBitmapError> {
        TBitmap bitmap(Held, Held);
        try {
            bitmap.LoadFromFile(file);
        } catch (const EBitmapError& E) {
            return E.Kind();
        }
        return std::nullopt;
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the load was still waiting after 10 s";
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(load.get(), name.Kind);
    // Removes the links, never what they point to (a chmod here would follow a link to a device).
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(StarBmp, BitmapName, testing::ValuesIn(NameCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// With every descriptor taken, the file cannot be opened, and the reason says so.
TEST(BitmapLoad, NoDescriptorLeftIsSaidSo)
{
    const TTempFile file(bmptest::Encode(Reference(24), {}));
    // A load that succeeds and one that fails first: the sanitizers check an object's type the
    // first time they meet it, through a pipe, which needs descriptors of its own.
    ASSERT_EQ(LoadError(TPath::File, bmptest::Encode(Reference(24), {})), std::nullopt);
    ASSERT_EQ(LoadError(TPath::File, {'B'}), TBitmapError::TooShort);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The lowest free descriptor is the next one open would take: a limit of it leaves none.
    const int next = ::dup(0);
    ASSERT_GE(next, 0);
    ::close(next);
    rlimit none = limit;
    none.rlim_cur = static_cast<rlim_t>(next);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    std::optional<TBitmapError> error;
    TBitmap bitmap(Held, Held);
    try {
        bitmap.LoadFromFile(file.Path());
    } catch (const EBitmapError& E) {
        error = E.Kind();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(error, TBitmapError::TooManyOpenFiles);
}

// A file system whose reads fail: interrupted reads are tried again, but a read interrupted
// every time, as on a FUSE file that always answers EINTR, ends in a read error after a bounded
// number of tries instead of holding start-up for ever; other errors end it at once.
TEST(BitmapLoad, FailingReadsAreRetriedOnlyWhileInterruptedAndBoundedly)
{
    const TPicture picture = Reference(24);
    const TTempFile file(bmptest::Encode(picture, {}));
    const struct {
        const char* Name;
        int Error;
        int InterruptedFirst; // -1: every read fails
        std::optional<TBitmapError> Kind;
    } cases[] = {
        {"interrupted every time", EINTR, -1, TBitmapError::ReadError},
        {"interrupted a few times", EINTR, 5, std::nullopt},
        {"input/output error", EIO, -1, TBitmapError::ReadError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap(Held, Held);
        std::optional<TBitmapError> error;
        ReadCalls.store(0);
        InterruptedReadsLeft.store(c.InterruptedFirst);
        FailingReads.store(c.Error);
        try {
            bitmap.LoadFromFile(file.Path());
        } catch (const EBitmapError& E) {
            error = E.Kind();
        }
        FailingReads.store(0);
        InterruptedReadsLeft.store(-1);
        EXPECT_EQ(error, c.Kind);
        EXPECT_LE(ReadCalls.load(), 1000);
        if (!c.Kind) ExpectPixels(bitmap, picture);
    }
}
#endif

// The program keeps showing what it had when a new file is bad.
TEST(BitmapLoad, FailedLoadKeepsThePreviousPicture)
{
    const TPicture picture = Reference(24);
    TBitmap bitmap(Held, Held);
    bitmap.LoadFromMemory(bmptest::Encode(picture, {}).data(), bmptest::Encode(picture, {}).size());
    for (const TPath path : {TPath::Memory, TPath::File}) {
        TBytes bad = bmptest::Encode(picture, {.BitCount = 8});
        bad.resize(bad.size() - 4); // the last row's padding and one of its pixels
        ASSERT_EQ(LoadError(path, bad, &bitmap), TBitmapError::MissingPixelData);
        ExpectPixels(bitmap, picture);
    }
}

// A held region smaller than the picture, and one of nothing at all.
TEST(BitmapLoad, HeldRegionBoundsWhatIsKept)
{
    const TPicture picture = Reference(8);
    for (const auto& [width, height] :
         {std::pair{4, 3}, std::pair{9, 1}, std::pair{0, 5}, std::pair{-3, -3}}) {
        TBitmap bitmap(width, height);
        const TBytes bytes = bmptest::Encode(picture, {.BitCount = 8, .Compression = TCompression::Rle8});
        bitmap.LoadFromMemory(bytes.data(), bytes.size());
        ExpectPixels(bitmap, picture, std::max(width, 0), std::max(height, 0));
    }
}

// ---------------------------------------------------------------------------------------------
// Memory stays bounded whatever the header claims.

// The reader keeps 64 x 64 pixels (16 KiB) and reads through buffers of a few KiB; a reader that
// allocated for the declared size would pass this at once.
constexpr std::size_t AllocationLimit = 1 << 20;

struct TClaim {
    std::string Name;
    TBytes Bytes;
};

std::vector<TClaim> HugeClaims()
{
    // Past the largest side, refused; and at it, decoded.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {100000, 100000},    {0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, -0x7FFFFFFF},
        {1, 0x7FFFFFFF},     {0x7FFFFFFF, 1},          {MaxBitmapSide, MaxBitmapSide},
        {1, -MaxBitmapSide}, {MaxBitmapSide, 1},       {1, MaxBitmapSide}};
    const char* sizeNames[] = {"100000x100000", "Max",     "MaxTopDown",          "OneByMax",
                               "MaxByOne",      "Largest", "OneByLargestTopDown", "LargestByOne",
                               "OneByLargest"};
    // Encoded runs, absolute runs, deltas and ends of line, so the walk covers every escape.
    const TBytes rle8 = {255, 1, 0, 2, 255, 255, 0, 5, 1, 2, 3, 1, 2, 0, 0, 0, 10, 3, 0, 2, 0, 200, 200, 1};
    const TBytes rle4 = {255, 0x12, 0, 2, 255, 255, 0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 10, 0x33, 0, 2, 0, 200};

    std::vector<TClaim> claims;
    for (std::size_t s = 0; s < std::size(sizes); ++s) {
        const std::int32_t width = sizes[s].first;
        const std::int32_t height = sizes[s].second;
        const auto add = [&](const std::string& Form, TBmpFile File) {
            File.Width = width;
            File.Height = height;
            claims.push_back({Form + "_" + sizeNames[s], bmptest::Build(File)});
        };
        for (const int bits : {1, 4, 8})
            add(std::to_string(bits) + "bit", Indexed(1, 1, bits, TBytes(32, 0x5A)));
        for (const int bits : {16, 24, 32})
            add(std::to_string(bits) + "bit", Direct(1, 1, bits, TBytes(32, 0x5A)));
        add("16bitBitFields", Direct(1, 1, 16, TBytes(32, 0x5A), TMasks{0xF800, 0x07E0, 0x001F}));
        add("32bitBitFields", Direct(1, 1, 32, TBytes(32, 0x5A), TMasks{0xFF, 0xFF00, 0xFF0000}));
        add("Rle8", Rle(1, 1, 8, rle8));
        add("Rle4", Rle(1, 1, 4, rle4));
        add("Core24", With(Direct(1, 1, 24, TBytes(32, 0x5A)), [](TBmpFile& F) { F.HeaderSize = 12; }));
    }
    return claims;
}

void PrintTo(const TClaim& Case, std::ostream* Out)
{
    *Out << Case.Name << " (" << Case.Bytes.size() << " bytes)";
}

class BitmapBound : public testing::TestWithParam<std::tuple<TClaim, TPath>> {};

TEST_P(BitmapBound, TinyFileClaimingAHugePictureAllocatesLittle)
{
    const auto& [claim, path] = GetParam();
    ASSERT_LT(claim.Bytes.size(), 200u);
    TBitmap bitmap(Held, Held);
    // The temporary file is written before counting starts.
    const TTempFile file(claim.Bytes);
    BytesRequested = 0;
    Counting = true;
    try {
        if (path == TPath::Memory)
            bitmap.LoadFromMemory(claim.Bytes.data(), claim.Bytes.size());
        else
            bitmap.LoadFromFile(file.Path());
    } catch (const EBitmapError&) {
        // A named rejection is as good as a decoded picture here.
    } catch (...) {
        Counting = false;
        FAIL() << "an exception other than EBitmapError";
    }
    Counting = false;
    EXPECT_LT(BytesRequested.load(), AllocationLimit);
}

INSTANTIATE_TEST_SUITE_P(AllForms, BitmapBound,
                         testing::Combine(testing::ValuesIn(HugeClaims()),
                                          testing::Values(TPath::Memory, TPath::File)),
                         [](const auto& Info) {
                             return std::get<0>(Info.param).Name +
                                    (std::get<1>(Info.param) == TPath::File ? "_File" : "_Memory");
                         });

// RLE pictures of the largest size decode: the top-left stays black (nothing reached it).
TEST(BitmapBoundDecodes, HugeRlePictureDecodesBlack)
{
    TBitmap bitmap(Held, Held);
    const TBytes bytes = bmptest::Build(With(Rle(1, 1, 8, {255, 1, 0, 0, 255, 2, 0, 1}),
                                             [](TBmpFile& F) { F.Width = F.Height = MaxBitmapSide; }));
    bitmap.LoadFromMemory(bytes.data(), bytes.size());
    EXPECT_EQ(bitmap.Width(), MaxBitmapSide);
    EXPECT_EQ(bitmap.Height(), MaxBitmapSide);
    EXPECT_EQ(bitmap.Pixels(0, 0), Black);
    EXPECT_EQ(bitmap.Pixels(63, 63), Black);
    EXPECT_EQ(bitmap.Pixels(64, 0), Outside);
}

// A real large file (sparse where the file system allows) of which only the top rows are read:
// the reader seeks to them rather than reading what comes before. Bottom-up, the top rows are
// the last ones stored, and are read backwards; top-down they are the first.
TEST(BitmapBoundDecodes, LargeFileIsReadOnlyWhereNeeded)
{
    constexpr int side = 4000;
    for (const bool topDown : {false, true}) {
        TBytes bytes = bmptest::Build(Indexed(side, topDown ? -side : side, 8, {}, {Black, P1}));
        const std::size_t dataOffset = bytes.size();
        const std::size_t length = dataOffset + static_cast<std::size_t>(side) * side;
        bmptest::PutU32(bytes, 2, static_cast<std::uint32_t>(length));

        const TTempFile file(bytes, "large");
        std::filesystem::resize_file(file.Path(), length);
        TPicture expected(side, side, Black);
        {
            // Marks scattered over the held rows, each at the byte its row and column give.
            std::fstream out(file.Path(), std::ios::binary | std::ios::in | std::ios::out);
            for (const auto& [x, y] :
                 {std::pair{10, 0}, std::pair{63, 1}, std::pair{0, 40}, std::pair{33, 63}}) {
                const std::size_t stored = topDown ? y : side - 1 - y;
                out.seekp(static_cast<std::streamoff>(dataOffset + stored * side + x));
                out.put(1);
                expected.At(x, y) = P1;
            }
        }

        TBitmap bitmap(Held, Held);
        BytesRequested = 0;
        Counting = true;
        bitmap.LoadFromFile(file.Path());
        Counting = false;
        EXPECT_LT(BytesRequested.load(), AllocationLimit);
        ExpectPixels(bitmap, expected);
    }
}

#if defined(__linux__)
// Bytes this process has had from read() so far.
std::uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    for (std::uint64_t value = 0; io >> key >> value;)
        if (key == "rchar:") return value;
    return 0;
}

// An RLE8 picture of a few bytes whose file is made 8 GiB long by truncate: its hole reads as
// zeros, each pair an end of line, so a reader that walks the stream to the end of the file
// reads gigabytes before it reaches the top rows. Claiming 2^31 - 1 rows is refused at once;
// the largest picture read walks at most its rows' worth of the hole.
TEST(BitmapBoundDecodes, SparseRleFileIsWalkedNoFurtherThanThePictureHolds)
{
    constexpr std::uint64_t length = std::uint64_t{8} << 30;
    const std::pair<std::int32_t, std::optional<TBitmapError>> claims[] = {
        {0x7FFFFFFF, TBitmapError::TooLarge}, {MaxBitmapSide, std::nullopt}};
    for (const auto& [height, kind] : claims) {
        SCOPED_TRACE(height);
        const TTempFile file(bmptest::Build(Rle(Held, height, 8, {1, 1})), "sparse");
        std::filesystem::resize_file(file.Path(), length);
        struct stat status {};
        ASSERT_EQ(::stat(file.Path().c_str(), &status), 0);
        if (static_cast<std::uint64_t>(status.st_blocks) * 512 > (std::uint64_t{64} << 20))
            GTEST_SKIP() << "the file system here does not keep files sparse";

        TBitmap bitmap(Held, Held);
        const std::uint64_t before = BytesReadSoFar();
        std::optional<TBitmapError> error;
        try {
            bitmap.LoadFromFile(file.Path());
        } catch (const EBitmapError& E) {
            error = E.Kind();
        }
        EXPECT_EQ(error, kind);
        EXPECT_LT(BytesReadSoFar() - before, std::uint64_t{1} << 20);
        if (!kind) {
            EXPECT_EQ(bitmap.Pixels(0, 0), Black);
        }
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// The shipped star texture.

TEST(StarAsset, IsALightStarOnBlack)
{
    TBitmap bitmap(Held, Held);
    bitmap.LoadFromFile(STARFIELD_STAR_BMP);
    ASSERT_EQ(bitmap.Width(), 64);
    ASSERT_EQ(bitmap.Height(), 64);
    EXPECT_EQ(std::filesystem::file_size(STARFIELD_STAR_BMP), 14u + 40u + 64u * 64u * 3u);

    const auto brightness = [&](int X, int Y) {
        const std::uint32_t c = bitmap.Pixels(X, Y);
        return static_cast<int>((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF));
    };
    // Pure black along the edges, where additive blending must add nothing.
    for (int i = 0; i < 64; ++i) {
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(bitmap.Pixels(i, d), Black) << i << "," << d;
            EXPECT_EQ(bitmap.Pixels(i, 63 - d), Black) << i << "," << 63 - d;
            EXPECT_EQ(bitmap.Pixels(d, i), Black) << d << "," << i;
            EXPECT_EQ(bitmap.Pixels(63 - d, i), Black) << 63 - d << "," << i;
        }
    }
    // A bright, near-white core that fades outwards, and symmetric, since the texture is used
    // transposed.
    EXPECT_GE(brightness(31, 31), 3 * 240);
    EXPECT_GT(brightness(31, 31), brightness(31, 24));
    EXPECT_GT(brightness(31, 24), brightness(31, 12));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t c = bitmap.Pixels(x, y);
            EXPECT_EQ(c, bitmap.Pixels(63 - x, y)) << x << "," << y;
            EXPECT_EQ(c, bitmap.Pixels(y, x)) << x << "," << y;
            const int low = static_cast<int>(std::min({c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF}));
            const int high = static_cast<int>(std::max({c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF}));
            EXPECT_LE(high - low, high / 4 + 2) << "not white-ish at " << x << "," << y;
        }
    }
    // The rays reach further along the axes than along the diagonals.
    EXPECT_GT(brightness(31, 10), brightness(16, 16));
}

} // namespace
