/*
 * Turns a picture held in memory into the bytes of a BMP file. Encode passes it through Describe,
 * which chooses palette or direct colour storage and packs the rows, then through Build, which
 * lays out headers, masks, palette and pixel data. The fields travel between the two in a plain
 * TBmpFile, so a caller can alter them before building, or patch the finished bytes with PutU16,
 * PutU32 and Truncated. Multi-byte values are split by shifting, low byte first, so the output
 * does not depend on the host's byte order.
 */
#include "tests/support/BmpWriter.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace bmptest {
namespace {

void AppendU16(TBytes& Bytes, std::uint16_t Value)
{
    Bytes.push_back(static_cast<std::uint8_t>(Value));
    Bytes.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void AppendU32(TBytes& Bytes, std::uint32_t Value)
{
    for (int shift = 0; shift < 32; shift += 8)
        Bytes.push_back(static_cast<std::uint8_t>(Value >> shift));
}

// Rounds a row's bits up to whole 32-bit units, then counts bytes: 5 pixels at 24 bits are 120
// bits, (120 + 31) / 32 = 4 units, so 16 bytes.
std::size_t Stride(int Width, int BitCount)
{
    return (static_cast<std::size_t>(Width) * static_cast<std::size_t>(BitCount) + 31) / 32 * 4;
}

// An 8-bit channel scaled to a contiguous mask's width and moved into place.
std::uint32_t Quantise(std::uint32_t Channel, std::uint32_t Mask)
{
    // For a zero mask countr_zero gives 32, and shifting a 32-bit value that far is undefined, so
    // a channel without bits has to leave here.
    if (Mask == 0) return 0;
    const int shift = std::countr_zero(Mask);
    const std::uint64_t max = Mask >> shift;
    // Adding 127 rounds to nearest: channel 128 under mask 0x7C00 has max 31, and (3968 + 127) /
    // 255 = 16, stored as 0x4000. The product is 64 bits wide because a mask of many bits would
    // overflow 32.
    const std::uint64_t value = (Channel * max + 127) / 255;
    return static_cast<std::uint32_t>(value << shift) & Mask;
}

std::uint32_t PackColour(std::uint32_t Colour, const TMasks& Masks)
{
    return Quantise(Colour & 0xFF, Masks.Red) | Quantise(Colour >> 8 & 0xFF, Masks.Green) |
           Quantise(Colour >> 16 & 0xFF, Masks.Blue);
}

// Walks a row in the way both RLE encoders share: Run(count, index) for a repeated index,
// Literal(first, count) for a stretch of at least three differing ones.
template <class TRun, class TLiteral>
void SplitRow(const std::uint8_t* Row, int Width, TRun Run, TLiteral Literal)
{
    // Indices 7 7 7 1 2 3 4 4 come out as Run(3, 7), Literal(1 2 3) and Run(2, 4). Each pass
    // consumes at least one index, so the loop ends.
    int i = 0;
    while (i < Width) {
        int run = 1;
        // Both encoders store the count in one byte, hence the limit of 255; a longer run
        // continues in the next pass.
        while (i + run < Width && run < 255 && Row[i + run] == Row[i])
            ++run;
        if (run >= 2) {
            Run(run, Row[i]);
            i += run;
            continue;
        }
        int j = i;
        // Stops on the first index of an equal pair, leaving the whole pair for the next pass to
        // encode as a run. The row's last index has no neighbour and is taken as differing.
        while (j < Width && j - i < 255 && (j + 1 >= Width || Row[j] != Row[j + 1]))
            ++j;
        // After a zero byte, the counts 0, 1 and 2 are the RLE codes for end of line, end of
        // bitmap and delta, so one or two differing indices must go out as runs of length 1.
        if (j - i >= 3) {
            Literal(Row + i, j - i);
        } else {
            for (int k = i; k < j; ++k)
                Run(1, Row[k]);
        }
        i = j;
    }
}

// Supplies what the two RLE formats have in common, the row order and the end markers; EncodeRow
// appends the codes of one row to the buffer it is given.
template <class TRowEncoder> TBytes EncodeRle(const TIndexed& Picture, TRowEncoder EncodeRow)
{
    TBytes out;
    for (int stored = 0; stored < Picture.Height; ++stored) {
        const int y = Picture.Height - 1 - stored;
        EncodeRow(out, &Picture.Indices[static_cast<std::size_t>(y) * Picture.Width]);
        // Only the gaps between rows get an end of line; the last row is closed by the end of
        // bitmap alone.
        if (stored + 1 < Picture.Height) out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

} // namespace

TMasks DefaultMasks(int BitCount)
{
    if (BitCount == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

TBytes Build(const TBmpFile& File)
{
    TBytes out;
    out.push_back(static_cast<std::uint8_t>(File.Signature[0]));
    out.push_back(static_cast<std::uint8_t>(File.Signature[1]));
    AppendU32(out, 0); // file size, filled in below
    AppendU32(out, 0); // two reserved words
    AppendU32(out, 0); // data offset, filled in below

    // Only the exact core size selects the short layout with 16-bit dimensions and 3-byte palette
    // entries.
    const bool core = File.HeaderSize == static_cast<std::uint32_t>(THeader::Core);
    TBytes header;
    AppendU32(header, File.HeaderSize);
    if (core) {
        AppendU16(header, static_cast<std::uint16_t>(File.Width));
        AppendU16(header, static_cast<std::uint16_t>(File.Height));
        AppendU16(header, File.Planes);
        AppendU16(header, File.BitCount);
    } else {
        AppendU32(header, static_cast<std::uint32_t>(File.Width));
        // A negative height, which marks top-down rows, keeps its two's complement bits: -2 is
        // written as 0xFFFFFFFE.
        AppendU32(header, static_cast<std::uint32_t>(File.Height));
        AppendU16(header, File.Planes);
        AppendU16(header, File.BitCount);
        AppendU32(header, File.Compression);
        AppendU32(header, File.ImageSize);
        AppendU32(header, 2835); // 72 dots per inch, both ways
        AppendU32(header, 2835);
        AppendU32(header, File.ColorsUsed);
        AppendU32(header, 0); // colours important
    }
    // The fields above fill 40 bytes and three masks take 12 more, so 52 is the first size that
    // holds them.
    const bool masksInside = File.HeaderSize >= static_cast<std::uint32_t>(THeader::V2);
    if (File.Masks && masksInside) {
        AppendU32(header, File.Masks->Red);
        AppendU32(header, File.Masks->Green);
        AppendU32(header, File.Masks->Blue);
    }
    // Must come after every header field is appended: it pads a longer header with zeros, or cuts
    // a shorter one, to the size declared in its first field.
    header.resize(File.HeaderSize, 0);
    out.insert(out.end(), header.begin(), header.end());

    if (File.Masks && !masksInside) {
        AppendU32(out, File.Masks->Red);
        AppendU32(out, File.Masks->Green);
        AppendU32(out, File.Masks->Blue);
    }
    for (const std::uint32_t colour : File.Palette) {
        out.push_back(static_cast<std::uint8_t>(colour >> 16)); // blue
        out.push_back(static_cast<std::uint8_t>(colour >> 8));  // green
        out.push_back(static_cast<std::uint8_t>(colour));       // red
        if (!core) out.push_back(0);
    }
    out.resize(out.size() + File.Gap, 0);
    // Taken after the gap and before the pixels, so the default offset points at the first pixel
    // byte.
    const auto dataStart = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), File.PixelData.begin(), File.PixelData.end());

    // Both values are known only now that everything is laid out. They sit at 2, after the
    // signature, and at 10, after the size and the reserved words. A value set by the caller wins,
    // even if it is wrong for the file.
    PutU32(out, 2, File.FileSize.value_or(static_cast<std::uint32_t>(out.size())));
    PutU32(out, 10, File.DataOffset.value_or(dataStart));
    return out;
}

TBytes Truncated(TBytes Bytes, std::size_t Size)
{
    // The minimum keeps resize from growing a short file with zero bytes.
    Bytes.resize(std::min(Size, Bytes.size()));
    return Bytes;
}

void PutU16(TBytes& Bytes, std::size_t Offset, std::uint16_t Value)
{
    // Overwrites in place and never extends the vector; an offset past the end throws
    // std::out_of_range.
    Bytes.at(Offset) = static_cast<std::uint8_t>(Value);
    Bytes.at(Offset + 1) = static_cast<std::uint8_t>(Value >> 8);
}

void PutU32(TBytes& Bytes, std::size_t Offset, std::uint32_t Value)
{
    PutU16(Bytes, Offset, static_cast<std::uint16_t>(Value));
    PutU16(Bytes, Offset + 2, static_cast<std::uint16_t>(Value >> 16));
}

TPicture::TPicture(int Width, int Height, std::uint32_t Fill)
    : Width(Width), Height(Height), Pixels(static_cast<std::size_t>(Width) * Height, Fill)
{
}

std::uint32_t& TPicture::At(int X, int Y)
{
    // Row-major, so with Width 4, At(1, 2) is element 9. An index beyond the last pixel throws
    // std::out_of_range.
    return Pixels.at(static_cast<std::size_t>(Y) * Width + X);
}

std::uint32_t TPicture::At(int X, int Y) const
{
    return Pixels.at(static_cast<std::size_t>(Y) * Width + X);
}

TIndexed::TIndexed(int Width, int Height, std::uint8_t Fill)
    : Width(Width), Height(Height), Indices(static_cast<std::size_t>(Width) * Height, Fill)
{
}

std::uint8_t& TIndexed::At(int X, int Y)
{
    return Indices.at(static_cast<std::size_t>(Y) * Width + X);
}

std::uint8_t TIndexed::At(int X, int Y) const
{
    return Indices.at(static_cast<std::size_t>(Y) * Width + X);
}

TBytes PackIndexed(const TIndexed& Picture, int BitCount, bool TopDown)
{
    const std::size_t stride = Stride(Picture.Width, BitCount);
    TBytes out(stride * Picture.Height, 0);
    for (int stored = 0; stored < Picture.Height; ++stored) {
        const int y = TopDown ? stored : Picture.Height - 1 - stored;
        std::uint8_t* row = &out[stored * stride];
        for (int x = 0; x < Picture.Width; ++x) {
            const int bit = x * BitCount;
            // The leftmost pixel takes the highest bits of its byte: at 4 bits, x = 2 starts at
            // bit 8 and is shifted by 4, while x = 3 starts at bit 12 and is shifted by 0, both in
            // byte 1.
            const int shift = 8 - BitCount - bit % 8;
            // Drops bits above the pixel's width, which would otherwise spill into the neighbour
            // already stored in the same byte.
            const unsigned index = Picture.At(x, y) & ((1u << BitCount) - 1);
            row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | index << shift);
        }
    }
    return out;
}

TBytes PackDirect(const TPicture& Picture, int BitCount, const TMasks& Masks, bool TopDown)
{
    const std::size_t stride = Stride(Picture.Width, BitCount);
    TBytes out(stride * Picture.Height, 0);
    for (int stored = 0; stored < Picture.Height; ++stored) {
        const int y = TopDown ? stored : Picture.Height - 1 - stored;
        std::uint8_t* row = &out[stored * stride];
        for (int x = 0; x < Picture.Width; ++x) {
            const std::uint32_t colour = Picture.At(x, y);
            const std::uint32_t packed = PackColour(colour, Masks);
            const int bytes = BitCount / 8;
            for (int b = 0; b < bytes; ++b) {
                std::uint32_t byte = packed >> (8 * b);
                // At 24 bits the bytes come straight from the colour, whose red is lowest, so the
                // order is reversed here; the packed value serves the other depths, low byte
                // first.
                if (BitCount == 24) byte = colour >> (8 * (2 - b)); // blue, green, red
                row[x * bytes + b] = static_cast<std::uint8_t>(byte);
            }
        }
    }
    return out;
}

TBytes EncodeRle8(const TIndexed& Picture)
{
    return EncodeRle(Picture, [&](TBytes& Out, const std::uint8_t* Row) {
        SplitRow(
            Row, Picture.Width,
            [&](int Count, std::uint8_t Index) {
                Out.insert(Out.end(), {static_cast<std::uint8_t>(Count), Index});
            },
            [&](const std::uint8_t* First, int Count) {
                // An absolute run: zero, the count, then the indices as they are. Three indices 5
                // 6 7 become 0 3 5 6 7 0, the last zero padding the data to an even length.
                Out.insert(Out.end(), {0, static_cast<std::uint8_t>(Count)});
                Out.insert(Out.end(), First, First + Count);
                if (Count % 2 != 0) Out.push_back(0);
            });
    });
}

TBytes EncodeRle4(const TIndexed& Picture)
{
    return EncodeRle(Picture, [&](TBytes& Out, const std::uint8_t* Row) {
        SplitRow(
            Row, Picture.Width,
            [&](int Count, std::uint8_t Index) {
                // A run's byte holds two pixels that the decoder alternates between, so the index
                // is repeated in both halves.
                const auto nibble = static_cast<std::uint8_t>(Index & 0x0F);
                Out.insert(Out.end(), {static_cast<std::uint8_t>(Count),
                                       static_cast<std::uint8_t>(nibble << 4 | nibble)});
            },
            [&](const std::uint8_t* First, int Count) {
                Out.insert(Out.end(), {0, static_cast<std::uint8_t>(Count)});
                // Two indices share a byte, rounded up: 5 indices need 3 bytes, the last with a
                // zero low half, and one more zero byte then makes the length even.
                const int bytes = (Count + 1) / 2;
                for (int b = 0; b < bytes; ++b) {
                    const int high = First[2 * b] & 0x0F;
                    const int low = 2 * b + 1 < Count ? First[2 * b + 1] & 0x0F : 0;
                    Out.push_back(static_cast<std::uint8_t>(high << 4 | low));
                }
                if (bytes % 2 != 0) Out.push_back(0);
            });
    });
}

TBmpFile Describe(const TPicture& Picture, const TFormat& Format)
{
    // FileSize and DataOffset stay unset, so Build works them out even if the caller changes the
    // palette or the pixel data first.
    TBmpFile file;
    file.HeaderSize = static_cast<std::uint32_t>(Format.Header);
    file.Width = Picture.Width;
    file.Height = Format.TopDown ? -Picture.Height : Picture.Height;
    file.BitCount = static_cast<std::uint16_t>(Format.BitCount);
    file.Compression = static_cast<std::uint32_t>(Format.Compression);

    if (Format.BitCount <= 8) {
        const std::size_t capacity = std::size_t{1} << Format.BitCount;
        TIndexed indexed(Picture.Width, Picture.Height);
        for (std::size_t i = 0; i < Picture.Pixels.size(); ++i) {
            const std::uint32_t colour = Picture.Pixels[i];
            auto found = std::find(file.Palette.begin(), file.Palette.end(), colour);
            if (found == file.Palette.end()) {
                // Checked before adding, so exactly as many colours as the bit count allows still
                // pass: 16 at 4 bits, and the 17th distinct one throws.
                if (file.Palette.size() == capacity)
                    throw std::invalid_argument("the picture has more colours than its bit count allows");
                file.Palette.push_back(colour);
                // push_back may move the palette's storage and invalidate iterators, so the
                // position is taken afresh.
                found = file.Palette.end() - 1;
            }
            indexed.Indices[i] = static_cast<std::uint8_t>(found - file.Palette.begin());
        }
        // The core header has no count of colours used, so its palette is always full.
        if (Format.Header == THeader::Core)
            file.Palette.resize(capacity, Black);
        else
            file.ColorsUsed = static_cast<std::uint32_t>(file.Palette.size());

        switch (Format.Compression) {
        case TCompression::Rle8: file.PixelData = EncodeRle8(indexed); break;
        case TCompression::Rle4: file.PixelData = EncodeRle4(indexed); break;
        default: file.PixelData = PackIndexed(indexed, Format.BitCount, Format.TopDown); break;
        }
    } else {
        const bool bitFields = Format.Compression == TCompression::BitFields;
        const TMasks masks = bitFields ? Format.Masks : DefaultMasks(Format.BitCount);
        // Build writes masks only when they are set here; the default ones shape the pixels but do
        // not appear in the file.
        if (bitFields) file.Masks = masks;
        file.PixelData = PackDirect(Picture, Format.BitCount, masks, Format.TopDown);
    }
    file.ImageSize = static_cast<std::uint32_t>(file.PixelData.size());
    return file;
}

TBytes Encode(const TPicture& Picture, const TFormat& Format)
{
    return Build(Describe(Picture, Format));
}

} // namespace bmptest
