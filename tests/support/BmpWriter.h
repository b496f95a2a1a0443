#pragma once

// An in-memory BMP writer for the tests, the fuzzer's seed corpus and the benchmarks. It works
// at two levels: TBmpFile names every field of a file and Build writes each as given, so a test
// can break any one of them or cut the file short; Describe fills a TBmpFile that stores a
// picture in a chosen form (header version, bit depth, masks, RLE, row order), which a test may
// then alter before building it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bmptest {

using TBytes = std::vector<std::uint8_t>;

// Colours as the reader reports them: 0x00BBGGRR.
constexpr std::uint32_t Rgb(std::uint32_t Red, std::uint32_t Green, std::uint32_t Blue)
{
    return (Red & 0xFF) | (Green & 0xFF) << 8 | (Blue & 0xFF) << 16;
}
constexpr std::uint32_t Black = Rgb(0, 0, 0);
constexpr std::uint32_t White = Rgb(255, 255, 255);
// What the reader returns outside the picture or the held region.
constexpr std::uint32_t Outside = 0xFFFFFFFF;

// The information header versions, by their size in bytes.
enum class THeader : std::uint32_t { Core = 12, Info = 40, V2 = 52, V3 = 56, V4 = 108, V5 = 124 };

enum class TCompression : std::uint32_t { None = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

struct TMasks {
    std::uint32_t Red = 0;
    std::uint32_t Green = 0;
    std::uint32_t Blue = 0;
};

// The masks a 16- or 32-bit picture has without bit fields: 5-5-5 and 8-8-8.
TMasks DefaultMasks(int BitCount);

// Every field of a file. Build writes them as they are, without checking any.
struct TBmpFile {
    std::array<char, 2> Signature = {'B', 'M'};
    // bfSize; the length of the file when not given.
    std::optional<std::uint32_t> FileSize;
    // bfOffBits; where the pixel data is written (after the palette and Gap) when not given. The
    // data is always written there, whatever this says.
    std::optional<std::uint32_t> DataOffset;
    // 12 writes the OS/2 core header. Any other size writes the Windows layout, zero-filled past
    // the last field or cut off at that size: exactly HeaderSize bytes, so a size no file can
    // hold is better patched into a built file with PutU32 (at offset 14).
    std::uint32_t HeaderSize = static_cast<std::uint32_t>(THeader::Info);
    // The core header keeps only the low 16 bits of each.
    std::int32_t Width = 1;
    std::int32_t Height = 1;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ImageSize = 0;
    std::uint32_t ColorsUsed = 0;
    // Inside the header when it has room (52 bytes and more), else written right after it.
    std::optional<TMasks> Masks;
    // 0x00BBGGRR colours, written 3 bytes each after a core header and 4 bytes each otherwise.
    std::vector<std::uint32_t> Palette;
    // Zero bytes between the palette and the pixel data.
    std::size_t Gap = 0;
    TBytes PixelData;
};

TBytes Build(const TBmpFile& File);

// The first Size bytes of a file.
TBytes Truncated(TBytes Bytes, std::size_t Size);
// Overwrites a little-endian field of a built file.
void PutU16(TBytes& Bytes, std::size_t Offset, std::uint16_t Value);
void PutU32(TBytes& Bytes, std::size_t Offset, std::uint32_t Value);

// A picture as it shows: top row first, 0x00BBGGRR.
struct TPicture {
    TPicture() = default;
    TPicture(int Width, int Height, std::uint32_t Fill = Black);
    std::uint32_t& At(int X, int Y);
    std::uint32_t At(int X, int Y) const;

    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// A picture of palette indices, top row first.
struct TIndexed {
    TIndexed() = default;
    TIndexed(int Width, int Height, std::uint8_t Fill = 0);
    std::uint8_t& At(int X, int Y);
    std::uint8_t At(int X, int Y) const;

    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Indices;
};

// Rows of indices at 1, 4 or 8 bits, each padded to four bytes, in the order chosen.
TBytes PackIndexed(const TIndexed& Picture, int BitCount, bool TopDown);
// Rows of 16-, 24- or 32-bit pixels. Each 8-bit channel is scaled to its mask's width (24-bit
// pictures ignore the masks).
TBytes PackDirect(const TPicture& Picture, int BitCount, const TMasks& Masks, bool TopDown);
// RLE streams, bottom row first: encoded runs where indices repeat, absolute runs elsewhere, an
// end of line after each row and an end of bitmap at the end.
TBytes EncodeRle8(const TIndexed& Picture);
TBytes EncodeRle4(const TIndexed& Picture);

// How a picture is to be stored.
struct TFormat {
    THeader Header = THeader::Info;
    int BitCount = 24;
    TCompression Compression = TCompression::None;
    bool TopDown = false;
    // With TCompression::BitFields; otherwise the default masks are used.
    TMasks Masks{};
};

// The fields of a file that stores Picture in Format. A picture of 8 bits or fewer gets a palette
// of its distinct colours in the order they first appear, and must not have more than its bit
// count allows (std::invalid_argument otherwise).
TBmpFile Describe(const TPicture& Picture, const TFormat& Format);
TBytes Encode(const TPicture& Picture, const TFormat& Format);

} // namespace bmptest
