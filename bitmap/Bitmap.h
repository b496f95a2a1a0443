#pragma once

// The reader for Windows BMP files. The star texture is the program's only input from outside, so
// the reader takes any bytes at all: every malformed file ends in an EBitmapError naming what is
// wrong, and whatever a header claims, memory stays bounded by the region kept and time by the
// picture's size, which is at most MaxBitmapSide on a side, whatever the length of the file.

#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class TBitmapError {
    NotFound,            // there is no file of that name (or a folder on its path is missing)
    AccessDenied,        // the file exists but may not be read
    NotRegularFile,      // a folder, a FIFO, a device or a socket, after links are followed
    LinkLoop,            // following the links on the way never ends (or goes too deep)
    TooManyOpenFiles,    // the process, or the system, has no file descriptor left
    CannotOpen,          // opening or examining the file failed for another reason
    TooShort,            // 1 to 13 bytes: not even a whole file header
    NoSignature,         // the file does not begin with "BM"
    TruncatedHeader,     // the file ends inside the information header
    BadHeaderSize,       // an information header size other than 12 or 40 and above
    BadPlaneCount,       // a plane count other than 1
    BadBitCount,         // a bit count other than 1, 4, 8, 16, 24 or 32
    BadCompression,      // an unknown compression, or one that does not fit the bit count
    CompressedTopDown,   // an RLE stream with rows stored top-down, a form that does not exist
    BadWidth,            // a width of zero or less
    BadHeight,           // a height of zero, or one whose size cannot be represented (-2^31)
    TooLarge,            // wider or taller than MaxBitmapSide
    TruncatedColorTable, // the file ends inside the palette or the bit-field masks after the header
    MissingPixelData,    // the data offset lies past the end, or uncompressed rows are cut short
    ReadError            // the file was opened but reading it failed
};

// The largest width and height read: the largest texture side GL implementations offer (most
// stop at 16384). It bounds the work of an RLE stream, which is walked to its last rows, the
// picture's top: a sparse file claiming billions of empty rows is refused, not walked.
inline constexpr int MaxBitmapSide = 32768;

// A few words for a message to the user: "no such file", "not a bitmap", ...
const char* Describe(TBitmapError Kind);

class EBitmapError : public Exception {
public:
    EBitmapError(TBitmapError Kind, const std::string& Message) : Exception(Message), Kind_(Kind) {}
    TBitmapError Kind() const { return Kind_; }

private:
    TBitmapError Kind_;
};

// A picture decoded from a BMP file, of which only a top-left region is kept. Accepted are the
// OS/2 core header and the Windows information headers (40 bytes and every later, longer
// version); 1-, 4- and 8-bit palette pictures, 16- and 32-bit ones with or without bit-field
// masks, 24-bit ones, and RLE8 and RLE4 streams; rows stored bottom-up or (uncompressed only)
// top-down.
class TBitmap {
public:
    // Holds at most the top-left HeldWidth x HeldHeight pixels of any picture loaded; a negative
    // size holds nothing.
    TBitmap(int HeldWidth, int HeldHeight);

    // Opens, decodes and closes the file; raises EBitmapError on every failure. Only a regular
    // file is read (after links are followed), and the open never waits: a FIFO or a device is a
    // failure. A zero-length file is no failure: it loads as an empty picture, 0 x 0. A failed
    // load leaves the picture loaded before unchanged.
    void LoadFromFile(const std::string& FileName);
    // The same decoder over bytes already in memory; Data may be null only when Size is 0.
    void LoadFromMemory(const std::uint8_t* Data, std::size_t Size);

    // The size of the picture as the file declares it (0 x 0 for the empty picture); the height
    // is positive whatever order the rows are stored in.
    int Width() const { return Width_; }
    int Height() const { return Height_; }

    // The colour of pixel (X, Y), X from the left edge and Y from the top edge as displayed, laid
    // out 0x00BBGGRR. A pixel outside the picture or outside the held region reads as white
    // (0xFFFFFFFF), so a picture smaller than the held region still shows as a white surround.
    std::uint32_t Pixels(int X, int Y) const;

private:
    // Takes the result of a load that succeeded; nothing changes before that.
    void Adopt(int Width, int Height, int KeptWidth, int KeptHeight,
               std::vector<std::uint32_t>&& Kept) noexcept;

    int HeldWidth_;
    int HeldHeight_;
    int Width_ = 0;
    int Height_ = 0;
    // The kept region: the picture clipped to the held size, top row first.
    int KeptWidth_ = 0;
    int KeptHeight_ = 0;
    std::vector<std::uint32_t> Kept_;
};

} // namespace platform
