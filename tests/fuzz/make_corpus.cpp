// Writes the bitmap fuzzer's seed corpus into a directory: the same picture in every accepted
// form, hand-made RLE streams with every escape, and each kind of malformed file, so the fuzzer
// starts from inputs that reach every branch of the decoder.
//
// Usage: make_corpus DIRECTORY

#include "tests/support/BmpWriter.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bmptest;

// One corpus file: its name without the extension, and its whole contents. Names must differ,
// because main truncates a file that already exists.
struct TSeed {
    std::string Name;
    TBytes Bytes;
};

// Even rows hold bands three pixels wide and odd rows change colour at every pixel, so both
// repeats and changes occur. At 8 bits, (4, 2) takes entry 4 / 3 + 2 = 3, white, and (4, 1) takes
// 5 % 4 = 1, green. One-bit pictures keep to two colours, all that their palette can hold.
TPicture Sample(int Width, int Height, int BitCount)
{
    const std::uint32_t colours[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), White};
    TPicture picture(Width, Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            picture.At(x, y) = colours[(y % 2 == 0 ? x / 3 + y : x + y) % (BitCount == 1 ? 2 : 4)];
    return picture;
}

void AcceptedForms(std::vector<TSeed>& Seeds)
{
    const std::pair<THeader, const char*> headers[] = {{THeader::Core, "core"}, {THeader::Info, "info"},
                                                       {THeader::V2, "v2"},     {THeader::V3, "v3"},
                                                       {THeader::V4, "v4"},     {THeader::V5, "v5"}};
    for (const auto& [header, headerName] : headers) {
        // The core header has no compression field, so it gets only the uncompressed form.
        const bool core = header == THeader::Core;
        for (const int bits : {1, 4, 8, 16, 24, 32}) {
            std::vector<TCompression> compressions = {TCompression::None};
            if (!core && bits == 4) compressions.push_back(TCompression::Rle4);
            if (!core && bits == 8) compressions.push_back(TCompression::Rle8);
            if (!core && (bits == 16 || bits == 32)) compressions.push_back(TCompression::BitFields);
            for (const TCompression compression : compressions) {
                const bool rle = compression == TCompression::Rle4 || compression == TCompression::Rle8;
                for (const bool topDown : {false, true}) {
                    // RLE pictures are bottom-up by definition, and a core header's height is
                    // unsigned, so it cannot be negated to mean top-down.
                    if (topDown && (core || rle)) continue;
                    TFormat format{header, bits, compression, topDown, {}};
                    // The 16-bit masks are 5-6-5 with the first channel highest; the 32-bit ones
                    // put the first channel in the lowest byte, so both channel orders occur.
                    if (compression == TCompression::BitFields)
                        format.Masks =
                            bits == 16 ? TMasks{0xF800, 0x07E0, 0x001F} : TMasks{0xFF, 0xFF00, 0xFF0000};
                    const std::string name = std::string("good_") + headerName + "_" + std::to_string(bits) +
                                             "bit_" + std::to_string(static_cast<int>(compression)) +
                                             (topDown ? "_topdown" : "_bottomup");
                    Seeds.push_back({name + "_9x5", Encode(Sample(9, 5, bits), format)});
                    // Larger than the held 64 x 64 region in both directions.
                    if (bits == 8 || bits == 4)
                        Seeds.push_back({name + "_70x66", Encode(Sample(70, 66, bits), format)});
                }
            }
        }
    }
}

// Wraps a raw stream in a header claiming the given size, without checking that the two agree.
// Compression 1 is RLE8 and 2 is RLE4.
TBmpFile Rle(int Width, int Height, int BitCount, TBytes Stream)
{
    TBmpFile file;
    file.Width = Width;
    file.Height = Height;
    file.BitCount = static_cast<std::uint16_t>(BitCount);
    file.Compression = BitCount == 8 ? 1 : 2;
    file.Palette = {Rgb(9, 9, 9), Rgb(200, 100, 50), Rgb(10, 220, 30), Rgb(40, 50, 240)};
    file.ColorsUsed = 4;
    file.PixelData = std::move(Stream);
    return file;
}

// The streams are byte pairs: a count and a value, or 0 and an escape. In rle8_escapes, 3, 1 is a
// run of three; 0, 3 brings the literals 2, 3, 2 and a padding byte; 0, 0 ends the row; 0, 2, 2, 1
// moves two right and one row up; and 0, 1 ends the bitmap.
void RleStreams(std::vector<TSeed>& Seeds)
{
    // Runs, absolute runs with padding, end of line, delta, end of bitmap, and streams that stop
    // early or leave the picture.
    Seeds.push_back({"rle8_escapes", Build(Rle(6, 4, 8, {3, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0,
                                                         2, 2, 1, 2, 3, 0, 0, 1, 0, 0, 1}))});
    // The byte 0x12 yields six pixels alternating 1 and 2. Five literal nibbles take three bytes,
    // so a fourth pads them to an even count.
    Seeds.push_back(
        {"rle4_escapes", Build(Rle(6, 2, 4, {6, 0x12, 0, 0, 0, 5, 0x31, 0x23, 0x10, 0, 1, 0x02, 0, 1}))});
    // A run of 6 overruns the 3-pixel row, five literals follow, and a delta of 200 right and 9 up
    // leaves the picture before one more pixel is drawn. No end marker follows.
    Seeds.push_back(
        {"rle8_past_edges", Build(Rle(3, 2, 8, {6, 1, 0, 5, 1, 2, 3, 1, 2, 0, 0, 2, 200, 9, 1, 1}))});
    // This stream and the next stop inside a literal run: four bytes are promised here, and seven
    // nibbles, or four bytes, there, with one byte present each time.
    Seeds.push_back({"rle8_ends_early", Build(Rle(4, 2, 8, {2, 1, 0, 4, 1}))});
    Seeds.push_back({"rle4_ends_early", Build(Rle(4, 2, 4, {0, 7, 0x12}))});
    // Rows count from the bottom, so 98 up in a height of 100 is row 1 from the top. One pixel
    // lands at column 0, inside the held region, and three literals at columns 71 to 73, outside
    // it. The last literal run promises 255 bytes and has three.
    Seeds.push_back({"rle8_held_region", Build(Rle(100, 100, 8, {0, 2, 0, 98, 1, 2, 0, 2,   70, 0, 0,
                                                                 3, 3, 3, 3,  0, 0, 0, 255, 1,  0, 1}))});
    TBmpFile huge = Rle(1, 1, 8, {255, 1, 0, 2, 255, 255, 0, 0, 255, 2, 0, 1});
    // Only the claimed size grows; the stream stays at twelve bytes.
    huge.Width = huge.Height = 0x7FFFFFFF;
    Seeds.push_back({"rle8_huge_claim", Build(huge)});
    // The largest size the reader decodes, where the walk is longest.
    huge.Width = huge.Height = 32768;
    Seeds.push_back({"rle8_largest_claim", Build(huge)});
}

void RejectedForms(std::vector<TSeed>& Seeds)
{
    TBmpFile base;
    base.Width = 2;
    base.Height = 2;
    // Rows pad to four bytes: two 24-bit pixels take 6 bytes, padded to 8, so two rows make 16.
    // The 8-bit form below needs 4 a row, 8 in all.
    base.PixelData = TBytes(16, 0x55);
    TBmpFile indexed = base;
    indexed.BitCount = 8;
    indexed.Palette = std::vector<std::uint32_t>(256, Rgb(1, 2, 3));
    indexed.PixelData = TBytes(8, 1);

    // Changes a copy, so no case carries over into the next.
    const auto changed = [&](const std::string& Name, const TBmpFile& From,
                             const std::function<void(TBmpFile&)>& Change) {
        TBmpFile file = From;
        Change(file);
        Seeds.push_back({"bad_" + Name, Build(file)});
    };
    const TBytes good = Build(base);
    // The whole file is 14 + 40 + 16 = 70 bytes, so the cuts fall in or at the end of the
    // signature, the two headers and the pixels, the last just one byte short.
    for (const std::size_t size : {1, 2, 13, 14, 17, 30, 53, 60, 69})
        Seeds.push_back({"bad_cut_" + std::to_string(size), Truncated(good, size)});
    // Keeps 402 of the palette's 1024 bytes: 100 entries and half of the next.
    Seeds.push_back({"bad_cut_palette", Truncated(Build(indexed), 54 + 402)});
    changed("signature", base, [](TBmpFile& F) { F.Signature = {'B', 'A'}; });
    // 11 and 39 are one short of the 12-byte core and 40-byte info headers; 200 exceeds the 124
    // bytes of V5.
    for (const std::uint32_t size : {0u, 11u, 39u, 200u})
        changed("header_size_" + std::to_string(size), base, [size](TBmpFile& F) { F.HeaderSize = size; });
    // A header size far past the end is patched in: Build would write that many bytes.
    TBytes farHeader = good;
    PutU32(farHeader, 14, 0xFFFFFFFF);
    Seeds.push_back({"bad_header_size_huge", farHeader});
    changed("planes_0", base, [](TBmpFile& F) { F.Planes = 0; });
    changed("planes_2", base, [](TBmpFile& F) { F.Planes = 2; });
    changed("bit_count_2", base, [](TBmpFile& F) { F.BitCount = 2; });
    changed("compression_6", base, [](TBmpFile& F) { F.Compression = 6; });
    changed("rle8_at_24", base, [](TBmpFile& F) { F.Compression = 1; });
    changed("rle8_top_down", indexed, [](TBmpFile& F) {
        F.Compression = 1;
        F.Height = -2;
    });
    changed("width_0", base, [](TBmpFile& F) { F.Width = 0; });
    changed("width_negative", base, [](TBmpFile& F) { F.Width = -5; });
    changed("height_0", base, [](TBmpFile& F) { F.Height = 0; });
    // INT32_MIN has no positive counterpart in 32 bits, so negating it as a top-down height would
    // overflow.
    changed("height_min", base, [](TBmpFile& F) { F.Height = INT32_MIN; });
    // The header claims 200 palette entries, but the file ends after three.
    changed("colours_used_past_end", indexed, [](TBmpFile& F) {
        F.ColorsUsed = 200;
        F.Palette.resize(3);
        F.PixelData.clear();
    });
    changed("masks_cut", base, [](TBmpFile& F) {
        F.BitCount = 16;
        F.Compression = 3;
        F.PixelData.clear();
    });
    changed("data_offset_past_end", base, [](TBmpFile& F) { F.DataOffset = 5000; });
    changed("data_missing", base, [](TBmpFile& F) { F.PixelData.resize(9); });
    // A row takes 300,000 bytes and the picture 30,000,000,000, more than 32 bits can hold.
    changed("huge_24", base, [](TBmpFile& F) { F.Width = F.Height = 100000; });
    // This height can be negated, but the byte count, just under 2^64, exceeds a signed 64-bit
    // integer.
    changed("huge_32_top_down", base, [](TBmpFile& F) {
        F.BitCount = 32;
        F.Width = 0x7FFFFFFF;
        F.Height = -0x7FFFFFFF;
    });
    Seeds.push_back({"empty", {}});
}

} // namespace

// Returns 2 on wrong usage and 1 at the first seed that cannot be written, leaving the earlier
// ones in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_corpus");
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);

    std::vector<TSeed> seeds;
    AcceptedForms(seeds);
    RleStreams(seeds);
    RejectedForms(seeds);
    for (const TSeed& seed : seeds) {
        std::ofstream file(directory / (seed.Name + ".bmp"), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(seed.Bytes.data()),
                   static_cast<std::streamsize>(seed.Bytes.size()));
        if (!file) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], seed.Name.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), directory.string().c_str());
    return 0;
}
