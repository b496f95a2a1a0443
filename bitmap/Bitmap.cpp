#include "bitmap/Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

// Windows opens in text mode unless told otherwise, and has no FIFOs to block on.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#if defined(_WIN32) && !defined(S_ISREG)
#define S_ISREG(Mode) (((Mode)&_S_IFMT) == _S_IFREG)
#endif

// Layout of a BMP file, all little-endian:
//   file header (14 bytes): "BM", file size, two reserved words, offset of the pixel data;
//   information header: its own size first, then width, height, planes, bit count and, in the
//     Windows versions, compression, image size, resolution and colour counts; from 52 bytes on
//     the red, green and blue bit-field masks are inside it;
//   the bit-field masks, when a 40-byte header asks for them, or else the palette;
//   the pixel data, rows padded to four bytes, or an RLE stream.
// The reader never trusts a size from the file: every offset is checked against the length of
// the file in 64-bit arithmetic before it is read, and only the rows and columns that fall in
// the held region are decoded.

namespace platform {
namespace {

constexpr std::uint64_t FileHeaderSize = 14;
constexpr std::uint32_t CoreHeaderSize = 12;
constexpr std::uint32_t InfoHeaderSize = 40;
// The first header version to carry the bit-field masks inside itself.
constexpr std::uint32_t MaskedHeaderSize = 52;

constexpr std::uint32_t CompressionNone = 0;
constexpr std::uint32_t CompressionRle8 = 1;
constexpr std::uint32_t CompressionRle4 = 2;
constexpr std::uint32_t CompressionBitFields = 3;

constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Black = 0;

[[noreturn]] void Fail(TBitmapError Kind, const std::string& Message)
{
    throw EBitmapError(Kind, Message);
}

std::uint16_t ReadU16(const std::uint8_t* P)
{
    return static_cast<std::uint16_t>(P[0] | P[1] << 8);
}

std::uint32_t ReadU32(const std::uint8_t* P)
{
    return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
           static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}

std::int32_t ReadS32(const std::uint8_t* P)
{
    return static_cast<std::int32_t>(ReadU32(P));
}

std::uint32_t Rgb(std::uint32_t Red, std::uint32_t Green, std::uint32_t Blue)
{
    return Red | Green << 8 | Blue << 16;
}

// Random access to the bytes of the file, wherever they are held.
class TSource {
public:
    virtual ~TSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies Count bytes from Offset on; the caller keeps Offset + Count within Size().
    virtual void Read(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) = 0;
};

class TMemorySource final : public TSource {
public:
    TMemorySource(const std::uint8_t* Data, std::size_t Size) : Data_(Data), Size_(Size) {}
    std::uint64_t Size() const override { return Size_; }
    void Read(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) override
    {
        std::copy_n(Data_ + Offset, Count, Buffer);
    }

private:
    const std::uint8_t* Data_;
    std::size_t Size_;
};

// The file, opened without blocking and only if it is a regular file after links are
// followed: a FIFO with no writer would block the open for ever, and a device such as /dev/zero
// or /dev/null would read as endless or empty data. Reads seek, so a large file costs only the
// reads the decoder asks for; small reads go through a window of the file held here, since the
// rows of the kept region usually lie close together and one read of the system then serves
// many of them.
class TFileSource final : public TSource {
public:
    explicit TFileSource(const std::string& FileName)
    {
        Handle_ = ::open(FileName.c_str(), O_RDONLY | O_BINARY | O_NONBLOCK | O_CLOEXEC);
        if (Handle_ < 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR) Fail(TBitmapError::NotFound, "there is no such file");
            // Windows refuses to open a folder as it refuses a file that may not be read.
            if ((error == EACCES || error == EPERM) && IsFolder(FileName))
                Fail(TBitmapError::NotRegularFile, "the name is that of a folder");
            if (error == EACCES || error == EPERM)
                Fail(TBitmapError::AccessDenied, "reading the file is not permitted");
            if (error == EISDIR) Fail(TBitmapError::NotRegularFile, "the name is that of a folder");
            // A socket, or a device file with no device behind it, cannot be opened at all.
            if (error == ENXIO || error == ENODEV)
                Fail(TBitmapError::NotRegularFile, "the name is not that of a regular file");
#if defined(ELOOP)
            if (error == ELOOP)
                Fail(TBitmapError::LinkLoop, "the links on the way are too many or go round in a loop");
#endif
            if (error == EMFILE || error == ENFILE)
                Fail(TBitmapError::TooManyOpenFiles, "no file descriptor is left to open it with");
            Fail(TBitmapError::CannotOpen, std::string("the file cannot be opened: ") + std::strerror(error));
        }
        TFileStatus status{};
        if (FileStatus(Handle_, &status) != 0) Fail(TBitmapError::CannotOpen, "the file cannot be examined");
        if (!S_ISREG(status.st_mode))
            Fail(TBitmapError::NotRegularFile, "the name is not that of a regular file");
        Size_ = static_cast<std::uint64_t>(status.st_size);
    }
    ~TFileSource() override
    {
        ::close(Handle_);
    }
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    std::uint64_t Size() const override
    {
        return Size_;
    }
    void Read(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count) override
    {
        if (Count > Window_.size()) {
            ReadFile(Offset, Buffer, Count);
            return;
        }
        if (Offset < WindowStart_ || Offset + Count > WindowStart_ + WindowFilled_) Slide(Offset, Count);
        std::copy_n(Window_.data() + (Offset - WindowStart_), Count, Buffer);
    }

private:
#if defined(_WIN32)
    using TFileStatus = struct _stat64;
    static int FileStatus(int Handle, TFileStatus* Status)
    {
        return ::_fstat64(Handle, Status);
    }
    static bool SeekTo(int Handle, std::uint64_t Offset)
    {
        return ::_lseeki64(Handle, static_cast<__int64>(Offset), SEEK_SET) >= 0;
    }
    static bool IsFolder(const std::string& Name)
    {
        struct _stat64 status {};
        return ::_stat64(Name.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
    }
#else
    using TFileStatus = struct stat;
    static int FileStatus(int Handle, TFileStatus* Status)
    {
        return ::fstat(Handle, Status);
    }
    static bool SeekTo(int Handle, std::uint64_t Offset)
    {
        return ::lseek(Handle, static_cast<off_t>(Offset), SEEK_SET) >= 0;
    }
    static bool IsFolder(const std::string& Name)
    {
        struct stat status {};
        return ::stat(Name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
#endif

    // Moves the window over the bytes asked for, and over as many as it can of those likely to
    // be asked for next: bottom-up rows are read backwards, so a read below the window gets a
    // window that ends with it.
    void Slide(std::uint64_t Offset, std::size_t Count)
    {
        std::uint64_t start = Offset;
        if (Offset < WindowStart_ && Offset + Count > Window_.size())
            start = Offset + Count - Window_.size();
        else if (Offset < WindowStart_)
            start = 0;
        WindowFilled_ = static_cast<std::size_t>(std::min<std::uint64_t>(Window_.size(), Size_ - start));
        WindowStart_ = start;
        ReadFile(WindowStart_, Window_.data(), WindowFilled_);
    }
    // Reads exactly Count bytes from Offset on; a file that shrank since it was opened, or any
    // error of the system, is a read error. A read interrupted by a signal is tried again, but
    // only so often in a row: a file system that fails every read that way (a FUSE file can)
    // would otherwise hold start-up for ever.
    void ReadFile(std::uint64_t Offset, std::uint8_t* Buffer, std::size_t Count)
    {
        constexpr int MaxInterruptedInARow = 100;
        bool good = SeekTo(Handle_, Offset);
        int interrupted = 0;
        while (good && Count > 0) {
            const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(Count, 1u << 30));
            const auto got = ::read(Handle_, Buffer, chunk);
            if (got < 0 && errno == EINTR && ++interrupted < MaxInterruptedInARow) continue;
            interrupted = 0;
            good = got > 0;
            if (good) {
                Buffer += got;
                Count -= static_cast<std::size_t>(got);
            }
        }
        if (!good) {
            WindowFilled_ = 0;
            Fail(TBitmapError::ReadError, "reading the file failed");
        }
    }

    int Handle_ = -1;
    std::uint64_t Size_ = 0;
    std::vector<std::uint8_t> Window_ = std::vector<std::uint8_t>(32 * 1024);
    std::uint64_t WindowStart_ = 0;
    std::size_t WindowFilled_ = 0;
};

// Sequential reading of the RLE stream through a fixed buffer.
class TByteStream {
public:
    TByteStream(TSource& Source, std::uint64_t Begin, std::uint64_t End)
        : Source_(Source), Offset_(Begin), End_(End)
    {
    }
    // The next byte, or false once the data has ended.
    bool Next(std::uint8_t& Byte)
    {
        if (Position_ == Filled_ && !Refill()) return false;
        Byte = Buffer_[Position_++];
        return true;
    }

private:
    bool Refill()
    {
        if (Offset_ >= End_) return false;
        Filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(Buffer_.size(), End_ - Offset_));
        Source_.Read(Offset_, Buffer_.data(), Filled_);
        Offset_ += Filled_;
        Position_ = 0;
        return true;
    }

    TSource& Source_;
    std::uint64_t Offset_;
    std::uint64_t End_;
    std::array<std::uint8_t, 4096> Buffer_{};
    std::size_t Position_ = 0;
    std::size_t Filled_ = 0;
};

// One colour channel of a 16- or 32-bit pixel, as a bit-field mask gives it. The masked bits,
// moved down to bit 0, are scaled from 0..(Mask >> Shift) to 0..255, rounded, so a 5-bit
// channel's 31 becomes 255. A mask with gaps in it scales the same way and stays within range;
// a zero mask gives a channel that is always 0. Masks of up to 8 bits span look up a table
// instead of dividing for every pixel.
class TChannel {
public:
    explicit TChannel(std::uint32_t Mask = 0)
        : Mask_(Mask), Shift_(Mask == 0 ? 0 : std::countr_zero(Mask)), Max_(Mask >> Shift_)
    {
        if (Max_ < Table_.size())
            for (std::uint64_t bits = 0; bits <= Max_; ++bits)
                Table_[bits] = static_cast<std::uint8_t>(Scale(bits));
    }
    std::uint32_t Expand(std::uint32_t Value) const
    {
        const std::uint64_t bits = (Value & Mask_) >> Shift_;
        return Max_ < Table_.size() ? Table_[bits] : Scale(bits);
    }

private:
    std::uint32_t Scale(std::uint64_t Bits) const
    {
        return Max_ == 0 ? 0 : static_cast<std::uint32_t>((Bits * 255 + Max_ / 2) / Max_);
    }

    std::uint32_t Mask_;
    int Shift_;
    std::uint64_t Max_;
    std::array<std::uint8_t, 256> Table_{};
};

// What the headers say, once checked.
struct TLayout {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    bool TopDown = false;
    int BitCount = 0;
    std::uint32_t Compression = CompressionNone;
    std::array<TChannel, 3> Channels; // red, green, blue
    std::array<std::uint32_t, 256> Palette{};
    std::size_t PaletteSize = 0;
    std::uint64_t DataOffset = 0;
    // Bytes from one stored row to the next, for uncompressed pictures.
    std::uint64_t Stride = 0;

    // A palette index past the palette reads as black.
    std::uint32_t Colour(unsigned Index) const { return Index < PaletteSize ? Palette[Index] : Black; }
    std::uint32_t Masked(std::uint32_t Value) const
    {
        return Rgb(Channels[0].Expand(Value), Channels[1].Expand(Value), Channels[2].Expand(Value));
    }
};

// The kept region of the picture, top row first.
struct TKept {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t* Row(std::int64_t Y) { return Pixels.data() + Y * Width; }
};

bool ValidBitCount(int BitCount)
{
    return BitCount == 1 || BitCount == 4 || BitCount == 8 || BitCount == 16 || BitCount == 24 ||
           BitCount == 32;
}

bool CompressionFits(std::uint32_t Compression, int BitCount)
{
    switch (Compression) {
    case CompressionNone: return true;
    case CompressionRle8: return BitCount == 8;
    case CompressionRle4: return BitCount == 4;
    case CompressionBitFields: return BitCount == 16 || BitCount == 32;
    default: return false;
    }
}

TLayout ReadLayout(TSource& Source)
{
    const std::uint64_t size = Source.Size();
    if (size < FileHeaderSize) Fail(TBitmapError::TooShort, "the file is too short to be a bitmap");

    // The file header and as much of the information header as is ever read: 56 bytes reach the
    // masks of every header version.
    std::array<std::uint8_t, FileHeaderSize + 56> head{};
    Source.Read(0, head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size())));
    if (head[0] != 'B' || head[1] != 'M') Fail(TBitmapError::NoSignature, "the file is not a bitmap");

    TLayout layout;
    layout.DataOffset = ReadU32(&head[10]);
    if (size < FileHeaderSize + 4) Fail(TBitmapError::TruncatedHeader, "the file ends inside its header");
    const std::uint32_t headerSize = ReadU32(&head[14]);
    if (headerSize != CoreHeaderSize && headerSize < InfoHeaderSize)
        Fail(TBitmapError::BadHeaderSize, "the bitmap header has an unknown size");
    if (size < FileHeaderSize + headerSize)
        Fail(TBitmapError::TruncatedHeader, "the file ends inside its header");

    const std::uint8_t* info = &head[FileHeaderSize];
    const bool core = headerSize == CoreHeaderSize;
    int planes = 0;
    std::uint32_t colorsUsed = 0;
    if (core) {
        // OS/2 core header: unsigned 16-bit sizes, so always bottom-up; no compression.
        layout.Width = ReadU16(info + 4);
        layout.Height = ReadU16(info + 6);
        planes = ReadU16(info + 8);
        layout.BitCount = ReadU16(info + 10);
    } else {
        layout.Width = ReadS32(info + 4);
        layout.Height = ReadS32(info + 8);
        planes = ReadU16(info + 12);
        layout.BitCount = ReadU16(info + 14);
        layout.Compression = ReadU32(info + 16);
        colorsUsed = ReadU32(info + 32);
    }

    if (planes != 1) Fail(TBitmapError::BadPlaneCount, "the bitmap does not have exactly one colour plane");
    if (!ValidBitCount(layout.BitCount))
        Fail(TBitmapError::BadBitCount, "the bitmap has an unknown bit count");
    if (!CompressionFits(layout.Compression, layout.BitCount))
        Fail(TBitmapError::BadCompression,
             "the bitmap's compression is unknown or does not fit its bit count");
    if (layout.Width <= 0) Fail(TBitmapError::BadWidth, "the bitmap's width is not positive");
    // -2^31 rows would be 2^31 rows stored top-down: more than a height can say.
    if (layout.Height == 0 || layout.Height == std::numeric_limits<std::int32_t>::min())
        Fail(TBitmapError::BadHeight, "the bitmap's height is zero or out of range");
    if (layout.Height < 0) {
        layout.TopDown = true;
        layout.Height = -layout.Height;
    }
    if (layout.Width > MaxBitmapSide || layout.Height > MaxBitmapSide)
        Fail(TBitmapError::TooLarge,
             "the bitmap is larger than " + std::to_string(MaxBitmapSide) + " pixels on a side");
    const bool rle = layout.Compression == CompressionRle8 || layout.Compression == CompressionRle4;
    // An RLE stream runs from the bottom row up; no top-down form of it exists.
    if (rle && layout.TopDown)
        Fail(TBitmapError::CompressedTopDown, "a top-down bitmap cannot be compressed");

    const std::uint64_t afterHeader = FileHeaderSize + headerSize;
    if (layout.Compression == CompressionBitFields) {
        std::array<std::uint8_t, 12> masks{};
        if (headerSize >= MaskedHeaderSize) {
            std::copy_n(info + 40, masks.size(), masks.begin());
        } else {
            if (size < afterHeader + masks.size())
                Fail(TBitmapError::TruncatedColorTable, "the file ends inside its bit-field masks");
            Source.Read(afterHeader, masks.data(), masks.size());
        }
        for (std::size_t c = 0; c < 3; ++c)
            layout.Channels[c] = TChannel(ReadU32(&masks[4 * c]));
    } else if (layout.BitCount == 16) {
        layout.Channels = {TChannel(0x7C00), TChannel(0x03E0), TChannel(0x001F)};
    } else if (layout.BitCount == 32) {
        layout.Channels = {TChannel(0x00FF0000), TChannel(0x0000FF00), TChannel(0x000000FF)};
    }

    if (layout.BitCount <= 8) {
        const std::uint32_t full = 1u << layout.BitCount;
        layout.PaletteSize = colorsUsed == 0 ? full : std::min(colorsUsed, full);
        const std::size_t entrySize = core ? 3 : 4;
        std::array<std::uint8_t, 256 * 4> table{};
        const std::size_t tableSize = layout.PaletteSize * entrySize;
        if (size < afterHeader + tableSize)
            Fail(TBitmapError::TruncatedColorTable, "the file ends inside its colour table");
        Source.Read(afterHeader, table.data(), tableSize);
        for (std::size_t i = 0; i < layout.PaletteSize; ++i) {
            const std::uint8_t* entry = &table[i * entrySize];
            layout.Palette[i] = Rgb(entry[2], entry[1], entry[0]);
        }
    }

    if (layout.DataOffset > size)
        Fail(TBitmapError::MissingPixelData, "the pixel data lies past the end of the file");
    if (!rle) {
        // Width <= 2^31 and BitCount <= 32, so these cannot overflow 64 bits.
        const std::uint64_t bitsPerRow = static_cast<std::uint64_t>(layout.Width) * layout.BitCount;
        const std::uint64_t rowBytes = (bitsPerRow + 7) / 8;
        layout.Stride = (bitsPerRow + 31) / 32 * 4;
        const std::uint64_t available = size - layout.DataOffset;
        // Every row must be there, the last one's padding excepted. (Height - 1) * Stride could
        // pass 2^64, so it is compared by division.
        const std::uint64_t rowsBefore = static_cast<std::uint64_t>(layout.Height) - 1;
        if (rowBytes > available || rowsBefore > (available - rowBytes) / layout.Stride)
            Fail(TBitmapError::MissingPixelData, "the file ends inside its pixel data");
    }
    return layout;
}

// Decodes one stored row's first Kept.Width pixels.
void DecodeRow(const TLayout& Layout, const std::uint8_t* Bytes, int Count, std::uint32_t* Out)
{
    switch (Layout.BitCount) {
    case 1:
    case 4:
    case 8: {
        const int bits = Layout.BitCount;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < Count; ++x) {
            const int bit = x * bits;
            const int shift = 8 - bits - bit % 8;
            Out[x] = Layout.Colour((Bytes[bit / 8] >> shift) & mask);
        }
        break;
    }
    case 16:
        for (int x = 0; x < Count; ++x)
            Out[x] = Layout.Masked(ReadU16(Bytes + 2 * x));
        break;
    case 24:
        for (int x = 0; x < Count; ++x) {
            const std::uint8_t* p = Bytes + 3 * x;
            Out[x] = Rgb(p[2], p[1], p[0]);
        }
        break;
    case 32:
        for (int x = 0; x < Count; ++x)
            Out[x] = Layout.Masked(ReadU32(Bytes + 4 * x));
        break;
    }
}

void DecodeUncompressed(TSource& Source, const TLayout& Layout, TKept& Kept)
{
    if (Kept.Width == 0) return;
    // Only the bytes of the kept columns are read: at most 32 bits for each. ReadLayout has
    // checked that every row lies inside the file, so no offset here overflows.
    const std::size_t keptBytes = (static_cast<std::size_t>(Kept.Width) * Layout.BitCount + 7) / 8;
    std::vector<std::uint8_t> row(keptBytes);
    const auto height = static_cast<std::uint64_t>(Layout.Height);
    for (int y = 0; y < Kept.Height; ++y) {
        // Bottom-up files store the top row last.
        const std::uint64_t stored = Layout.TopDown ? static_cast<std::uint64_t>(y) : height - 1 - y;
        Source.Read(Layout.DataOffset + stored * Layout.Stride, row.data(), row.size());
        DecodeRow(Layout, row.data(), Kept.Width, Kept.Row(y));
    }
}

// Walks the whole RLE stream, as the rows it ends with are the top ones, and stores only the
// pixels that land in the kept region. Rows are counted from the bottom. A run that goes past
// the right edge loses the pixels beyond it rather than wrapping; a delta or an end of line
// that leaves the picture ends the decoding; so does the end of the data. Pixels never
// written stay black. Zero bytes are ends of line, so a stretch of them (a sparse file's hole)
// ends the walk after at most Height rows.
void DecodeRle(TSource& Source, const TLayout& Layout, TKept& Kept)
{
    TByteStream in(Source, Layout.DataOffset, Source.Size());
    const bool nibbles = Layout.Compression == CompressionRle4;
    const std::int64_t width = Layout.Width;
    const std::int64_t height = Layout.Height;
    std::int64_t x = 0;
    std::int64_t row = 0;
    std::uint32_t* out = nullptr; // the kept row being written, or null if this row is not kept

    auto startRow = [&] {
        const std::int64_t y = height - 1 - row;
        out = y >= 0 && y < Kept.Height ? Kept.Row(y) : nullptr;
    };
    // One pixel at x, which then moves right; x stops at the right edge.
    auto put = [&](unsigned Index) {
        if (out != nullptr && x < Kept.Width) out[x] = Layout.Colour(Index);
        if (x < width) ++x;
    };

    startRow();
    std::uint8_t count = 0;
    std::uint8_t value = 0;
    while (in.Next(count) && in.Next(value)) {
        if (count > 0) {
            // An encoded run: Count pixels of one index, or of two alternating nibbles.
            if (out != nullptr) {
                const std::int64_t stored =
                    std::min<std::int64_t>(count, std::max<std::int64_t>(0, Kept.Width - x));
                for (std::int64_t i = 0; i < stored; ++i) {
                    const unsigned index = nibbles ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
                    out[x + i] = Layout.Colour(index);
                }
            }
            x = std::min(x + count, width);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            if (++row >= height) return;
            startRow();
            break;
        case 1: // end of bitmap
            return;
        case 2: { // delta: move right and up
            std::uint8_t dx = 0;
            std::uint8_t dy = 0;
            if (!in.Next(dx) || !in.Next(dy)) return;
            x = std::min<std::int64_t>(x + dx, width);
            row += dy;
            if (row >= height) return;
            startRow();
            break;
        }
        default: { // absolute run of Value pixels, padded to a whole 16-bit word
            const int pixels = value;
            const int bytes = nibbles ? (pixels + 1) / 2 : pixels;
            std::uint8_t byte = 0;
            for (int i = 0; i < bytes; ++i) {
                if (!in.Next(byte)) return;
                if (nibbles) {
                    put(byte >> 4);
                    if (2 * i + 1 < pixels) put(byte & 0x0F);
                } else {
                    put(byte);
                }
            }
            if (bytes % 2 != 0 && !in.Next(byte)) return;
            break;
        }
        }
    }
}

struct TDecoded {
    int Width = 0;
    int Height = 0;
    TKept Kept;
};

TDecoded Decode(TSource& Source, int HeldWidth, int HeldHeight)
{
    TDecoded decoded;
    if (Source.Size() == 0) return decoded; // the empty picture

    const TLayout layout = ReadLayout(Source);
    decoded.Width = static_cast<int>(layout.Width);
    decoded.Height = static_cast<int>(layout.Height);
    TKept& kept = decoded.Kept;
    kept.Width = static_cast<int>(std::min<std::int64_t>(layout.Width, HeldWidth));
    kept.Height = static_cast<int>(std::min<std::int64_t>(layout.Height, HeldHeight));
    kept.Pixels.assign(static_cast<std::size_t>(kept.Width) * static_cast<std::size_t>(kept.Height), Black);

    if (layout.Compression == CompressionRle8 || layout.Compression == CompressionRle4)
        DecodeRle(Source, layout, kept);
    else
        DecodeUncompressed(Source, layout, kept);
    return decoded;
}

} // namespace

const char* Describe(TBitmapError Kind)
{
    switch (Kind) {
    case TBitmapError::NotFound: return "no such file";
    case TBitmapError::AccessDenied: return "permission denied";
    case TBitmapError::NotRegularFile: return "not a regular file";
    case TBitmapError::LinkLoop: return "too many levels of links";
    case TBitmapError::TooManyOpenFiles: return "too many open files";
    case TBitmapError::CannotOpen: return "cannot open it";
    case TBitmapError::TooShort: return "too short to be a bitmap";
    case TBitmapError::NoSignature: return "not a bitmap";
    case TBitmapError::TruncatedHeader: return "cut off in its header";
    case TBitmapError::BadHeaderSize: return "unknown bitmap header";
    case TBitmapError::BadPlaneCount: return "not exactly one colour plane";
    case TBitmapError::BadBitCount: return "unknown bit count";
    case TBitmapError::BadCompression: return "unknown compression";
    case TBitmapError::CompressedTopDown: return "a top-down bitmap cannot be compressed";
    case TBitmapError::BadWidth: return "width not positive";
    case TBitmapError::BadHeight: return "height zero or out of range";
    case TBitmapError::TooLarge: return "too large";
    case TBitmapError::TruncatedColorTable: return "cut off in its colour table";
    case TBitmapError::MissingPixelData: return "cut off in its pixel data";
    case TBitmapError::ReadError: return "read error";
    }
    return "unreadable";
}

TBitmap::TBitmap(int HeldWidth, int HeldHeight)
    : HeldWidth_(std::max(HeldWidth, 0)), HeldHeight_(std::max(HeldHeight, 0))
{
}

void TBitmap::LoadFromFile(const std::string& FileName)
{
    try {
        TFileSource source(FileName);
        TDecoded decoded = Decode(source, HeldWidth_, HeldHeight_);
        Adopt(decoded.Width, decoded.Height, decoded.Kept.Width, decoded.Kept.Height,
              std::move(decoded.Kept.Pixels));
    } catch (const EBitmapError& E) {
        throw EBitmapError(E.Kind(), "Cannot load the bitmap \"" + FileName + "\": " + E.what() + ".");
    }
}

void TBitmap::LoadFromMemory(const std::uint8_t* Data, std::size_t Size)
{
    TMemorySource source(Data, Size);
    TDecoded decoded = Decode(source, HeldWidth_, HeldHeight_);
    Adopt(decoded.Width, decoded.Height, decoded.Kept.Width, decoded.Kept.Height,
          std::move(decoded.Kept.Pixels));
}

void TBitmap::Adopt(int Width, int Height, int KeptWidth, int KeptHeight,
                    std::vector<std::uint32_t>&& Kept) noexcept
{
    Width_ = Width;
    Height_ = Height;
    KeptWidth_ = KeptWidth;
    KeptHeight_ = KeptHeight;
    Kept_ = std::move(Kept);
}

std::uint32_t TBitmap::Pixels(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= KeptWidth_ || Y >= KeptHeight_) return White;
    return Kept_[static_cast<std::size_t>(Y) * static_cast<std::size_t>(KeptWidth_) +
                 static_cast<std::size_t>(X)];
}

} // namespace platform
