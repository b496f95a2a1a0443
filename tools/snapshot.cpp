// Renders one frame of the star field exactly as the program draws it and writes it as a PNG file:
// the main window's own start-up (pixel format, context, projection, scene and the texture read
// from "star.bmp" in the current folder), then FRAME frames, read back before any swap.
//
// Usage: starfield_snapshot [--mirror] [--tilt DEGREES] [--distance Z] [--shrink K]
//                           OUTPUT.png [FRAME [WIDTH HEIGHT]]
//        starfield_snapshot [--mirror] [--tilt DEGREES] [--distance Z] OUTPUT.ico [FRAME]
//        starfield_snapshot [--mirror] [--tilt DEGREES] [--distance Z] --small-icon OUTPUT.png
//                           FRAME SIZE SIZE
//        starfield_snapshot [--mirror] [--tilt DEGREES] [--distance Z] --icon-sheet OUTPUT.png [FRAME]
//
// With no display, run it with SDL_VIDEODRIVER=offscreen: GL through EGL, no window shown.

#include "app/GLmain.h"
#include "bitmap/Bitmap.h"
#include "platform/Forms.h"
#include "platform/TestSeam.h"
#include "render/Frame.h"
#include "render/GLView.h"
#include "render/OpenGL.h"
#include "render/StarModel.h"
#include "render/StarTexture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* Tool = "starfield_snapshot";
constexpr long MaxFrame = 100000;
constexpr int MaxShrink = 8;

const char* const Usage =
    "usage: starfield_snapshot [--mirror] [--tilt DEGREES] [--distance Z] [--shrink K]\n"
    "                          OUTPUT.png [FRAME [WIDTH HEIGHT]]\n"
    "  Renders frame FRAME (default 500) of the star field and writes it to OUTPUT.png, WIDTH x HEIGHT\n"
    "  pixels (default: the window's client area). Reads star.bmp from the current folder.\n"
    "  --mirror       draw the mirror-tinted copies, as F1 does\n"
    "  --tilt D       the plane's tilt in degrees (the program starts at 90)\n"
    "  --distance Z   the plane's distance along Z (the program starts at -15)\n"
    "  --shrink K     render K times larger and average each K x K block (smoother small pictures)\n"
    "  --small-icon   draw a small icon, SIZE x SIZE pixels (1 to 32), for its size: the frame\n"
    "                 drawn at 256 x 256, its stars kept bright and whole pixels, with an edge\n"
    "  --icon-sheet   draw the small icons at their size and enlarged, on light and on dark\n"
    "  An OUTPUT ending in .ico is a Windows icon instead: the frame drawn at 256 x 256, averaged\n"
    "  down to each size Windows shows a program's icon at from 40 to 256, and drawn as a small\n"
    "  icon at 16 to 32.\n"
    "  With no display, set SDL_VIDEODRIVER=offscreen.\n";

// The sizes Windows shows a program's icon at, from the title bar at 100 % (16) to Explorer's
// largest view (256); the icon is drawn at the largest and averaged down to the others from 40
// on. The smaller ones (the title bar, the taskbar, Alt+Tab, Explorer's lists) are small icons,
// drawn for their size.
constexpr std::array<int, 9> IconSizes = {16, 20, 24, 32, 40, 48, 64, 96, 256};
constexpr int IconSize = IconSizes.back();
constexpr int LargestSmallIcon = 32;
constexpr std::array<int, 4> SmallIconSizes = {16, 20, 24, 32};

struct TOptions {
    std::string Output;
    bool Icon = false;
    bool SmallIcon = false;
    bool IconSheet = false;
    long Frame = 500;
    int Width = 0; // 0: the client area
    int Height = 0;
    int Shrink = 1;
    bool Mirror = false;
    float Tilt = 90.0f;
    float Distance = -15.0f;
};

// A whole-string integer in [Low, High], or false.
bool ParseInteger(const std::string& Text, long Low, long High, long& Value)
{
    if (Text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(Text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < Low || parsed > High) return false;
    Value = parsed;
    return true;
}

// A whole-string finite number, or false.
bool ParseNumber(const std::string& Text, float& Value)
{
    if (Text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(Text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || std::fabs(parsed) > 1e6) return false;
    Value = static_cast<float>(parsed);
    return true;
}

// Fills Options from the command line; false with Error saying what is wrong, or with Error empty
// when only the usage was asked for.
bool ParseArguments(int Argc, char** Argv, TOptions& Options, std::string& Error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < Argc; ++i) {
        const std::string argument = Argv[i];
        const bool hasValue = i + 1 < Argc;
        if (argument == "--help" || argument == "-h") {
            Error.clear();
            return false;
        } else if (argument == "--mirror") {
            Options.Mirror = true;
        } else if (argument == "--small-icon") {
            Options.SmallIcon = true;
        } else if (argument == "--icon-sheet") {
            Options.IconSheet = true;
        } else if (argument == "--tilt" || argument == "--distance") {
            float& target = argument == "--tilt" ? Options.Tilt : Options.Distance;
            if (!hasValue || !ParseNumber(Argv[i + 1], target)) {
                Error = argument + " needs a number";
                return false;
            }
            ++i;
        } else if (argument == "--shrink") {
            long shrink = 0;
            if (!hasValue || !ParseInteger(Argv[i + 1], 1, MaxShrink, shrink)) {
                Error = "--shrink needs a whole number from 1 to " + std::to_string(MaxShrink);
                return false;
            }
            Options.Shrink = static_cast<int>(shrink);
            ++i;
        } else if (argument.size() > 1 && argument[0] == '-') {
            Error = "unknown option " + argument;
            return false;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty() || positional.size() == 3 || positional.size() > 4) {
        Error = "expected OUTPUT.png [FRAME [WIDTH HEIGHT]]";
        return false;
    }
    Options.Output = positional[0];
    const std::string iconSuffix = ".ico";
    Options.Icon =
        Options.Output.size() > iconSuffix.size() &&
        Options.Output.compare(Options.Output.size() - iconSuffix.size(), iconSuffix.size(), iconSuffix) == 0;
    if (Options.Icon && (positional.size() > 2 || Options.Shrink != 1)) {
        Error = "an icon is drawn at " + std::to_string(IconSize) + " x " + std::to_string(IconSize) +
                ": give it neither WIDTH HEIGHT nor --shrink";
        return false;
    }
    if (Options.SmallIcon + Options.IconSheet + Options.Icon > 1 ||
        ((Options.SmallIcon || Options.IconSheet) && Options.Shrink != 1)) {
        Error =
            "draw one of a picture, an icon (.ico), a small icon or an icon sheet; --shrink is for pictures";
        return false;
    }
    if (Options.SmallIcon && (positional.size() != 4 || positional[2] != positional[3])) {
        Error = "a small icon needs FRAME and its SIZE twice, as WIDTH and HEIGHT";
        return false;
    }
    if (Options.IconSheet && positional.size() > 2) {
        Error = "an icon sheet has its own size: give it no WIDTH HEIGHT";
        return false;
    }
    if (Options.Icon || Options.IconSheet) Options.Width = Options.Height = IconSize;
    if (positional.size() >= 2 && !ParseInteger(positional[1], 1, MaxFrame, Options.Frame)) {
        Error = "FRAME must be a whole number from 1 to " + std::to_string(MaxFrame) + ", not \"" +
                positional[1] + "\"";
        return false;
    }
    if (positional.size() == 4) {
        long width = 0;
        long height = 0;
        if (!ParseInteger(positional[2], 1, 65535, width) || !ParseInteger(positional[3], 1, 65535, height)) {
            Error = "WIDTH and HEIGHT must be whole numbers of pixels, at least 1";
            return false;
        }
        Options.Width = static_cast<int>(width);
        Options.Height = static_cast<int>(height);
        if (Options.SmallIcon && width > LargestSmallIcon) {
            Error = "a small icon is at most " + std::to_string(LargestSmallIcon) + " pixels wide";
            return false;
        }
    }
    return true;
}

// PNG's chunk checksum: CRC-32 with the reflected polynomial 0xEDB88320.
std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size, std::uint32_t Crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    Crc = ~Crc;
    for (std::size_t i = 0; i < Size; ++i)
        Crc = table[(Crc ^ Data[i]) & 0xFFu] ^ (Crc >> 8);
    return ~Crc;
}

// The zlib stream's checksum of the uncompressed bytes.
std::uint32_t Adler32(const std::vector<std::uint8_t>& Data)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : Data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

// Packs bits least significant first, as deflate stores them.
class TBitWriter {
public:
    // Appends the Count low bits of Bits, lowest first.
    void Put(std::uint32_t Bits, int Count)
    {
        for (int i = 0; i < Count; ++i) {
            Pending_ |= ((Bits >> i) & 1u) << Used_;
            if (++Used_ == 8) Flush();
        }
    }

    // Huffman codes go out most significant bit first.
    void PutCode(std::uint32_t Code, int Length)
    {
        for (int i = Length - 1; i >= 0; --i)
            Put((Code >> i) & 1u, 1);
    }

    // The bytes written, the last one padded with zero bits.
    std::vector<std::uint8_t> Finish()
    {
        if (Used_ != 0) Flush();
        return std::move(Bytes_);
    }

private:
    // Moves the completed byte to the output.
    void Flush()
    {
        Bytes_.push_back(static_cast<std::uint8_t>(Pending_));
        Pending_ = 0;
        Used_ = 0;
    }

    std::vector<std::uint8_t> Bytes_;
    std::uint32_t Pending_ = 0;
    int Used_ = 0;
};

// A literal/length symbol in deflate's fixed Huffman code.
void PutLiteralOrLength(TBitWriter& Out, int Symbol)
{
    if (Symbol < 144)
        Out.PutCode(0x30u + static_cast<std::uint32_t>(Symbol), 8);
    else if (Symbol < 256)
        Out.PutCode(0x190u + static_cast<std::uint32_t>(Symbol - 144), 9);
    else if (Symbol < 280)
        Out.PutCode(static_cast<std::uint32_t>(Symbol - 256), 7);
    else
        Out.PutCode(0xC0u + static_cast<std::uint32_t>(Symbol - 280), 8);
}

// A match of Length (3..258) bytes starting Distance (1..32768) bytes back.
void PutMatch(TBitWriter& Out, int Length, int Distance)
{
    static constexpr std::array<int, 29> lengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<int, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::array<int, 30> distanceBase = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int code = 28;
    while (lengthBase[static_cast<std::size_t>(code)] > Length)
        --code;
    PutLiteralOrLength(Out, 257 + code);
    Out.Put(static_cast<std::uint32_t>(Length - lengthBase[static_cast<std::size_t>(code)]),
            lengthExtra[static_cast<std::size_t>(code)]);
    int distanceCode = 29;
    while (distanceBase[static_cast<std::size_t>(distanceCode)] > Distance)
        --distanceCode;
    Out.PutCode(static_cast<std::uint32_t>(distanceCode), 5);
    // Codes 0..3 have no extra bits; each later pair has one more.
    const int extra = distanceCode < 4 ? 0 : distanceCode / 2 - 1;
    Out.Put(static_cast<std::uint32_t>(Distance - distanceBase[static_cast<std::size_t>(distanceCode)]),
            extra);
}

// A zlib stream of Data: one fixed-Huffman deflate block, with matches found through a table of
// the last place each three-byte sequence was seen. The pictures are mostly black, so this is
// enough to make them small.
std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& Data)
{
    constexpr int window = 32768;
    constexpr int maxLength = 258;
    constexpr int hashBits = 15;
    std::vector<int> lastSeen(std::size_t{1} << hashBits, -1);
    const auto hashAt = [&Data](std::size_t At) {
        const std::uint32_t key = static_cast<std::uint32_t>(Data[At]) << 16 |
                                  static_cast<std::uint32_t>(Data[At + 1]) << 8 | Data[At + 2];
        return (key * 2654435761u) >> (32 - hashBits);
    };

    TBitWriter out;
    out.Put(1, 1); // the last block
    out.Put(1, 2); // fixed Huffman codes
    const std::size_t size = Data.size();
    std::size_t at = 0;
    while (at < size) {
        int length = 0;
        int distance = 0;
        if (at + 3 <= size) {
            const std::uint32_t hash = hashAt(at);
            const int candidate = lastSeen[hash];
            lastSeen[hash] = static_cast<int>(at);
            if (candidate >= 0 && static_cast<int>(at) - candidate <= window) {
                const std::size_t from = static_cast<std::size_t>(candidate);
                const std::size_t limit = std::min<std::size_t>(maxLength, size - at);
                std::size_t n = 0;
                while (n < limit && Data[from + n] == Data[at + n])
                    ++n;
                if (n >= 3) {
                    length = static_cast<int>(n);
                    distance = static_cast<int>(at - from);
                }
            }
        }
        if (length == 0) {
            PutLiteralOrLength(out, Data[at]);
            ++at;
            continue;
        }
        PutMatch(out, length, distance);
        // Keep the table current inside the match, so later matches can start there.
        for (std::size_t k = at + 1; k < at + static_cast<std::size_t>(length) && k + 3 <= size; ++k)
            lastSeen[hashAt(k)] = static_cast<int>(k);
        at += static_cast<std::size_t>(length);
    }
    PutLiteralOrLength(out, 256);

    std::vector<std::uint8_t> stream = {0x78, 0x01}; // deflate, 32K window, no dictionary
    const std::vector<std::uint8_t> deflated = out.Finish();
    stream.insert(stream.end(), deflated.begin(), deflated.end());
    const std::uint32_t adler = Adler32(Data);
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    return stream;
}

// Appends Value as four bytes, most significant first, as PNG stores numbers.
void PutBigEndian(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Out.push_back(static_cast<std::uint8_t>(Value >> shift));
}

// Appends a PNG chunk: its length, type, data and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& Out, const char* Type, const std::vector<std::uint8_t>& Data)
{
    PutBigEndian(Out, static_cast<std::uint32_t>(Data.size()));
    const std::size_t typeAt = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Data.begin(), Data.end());
    PutBigEndian(Out, Crc32(&Out[typeAt], Out.size() - typeAt));
}

// An 8-bit PNG of Pixels, rows top-down: red, green, blue and, with Alpha, opacity, in that order.
std::vector<std::uint8_t> EncodePng(int Width, int Height, const std::vector<std::uint8_t>& Pixels,
                                    bool Alpha = false)
{
    const std::size_t stride = static_cast<std::size_t>(Width) * (Alpha ? 4 : 3);
    std::vector<std::uint8_t> scanlines;
    scanlines.reserve((stride + 1) * static_cast<std::size_t>(Height));
    for (int row = 0; row < Height; ++row) {
        scanlines.push_back(0); // no filter
        const auto begin =
            Pixels.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(row));
        scanlines.insert(scanlines.end(), begin, begin + static_cast<std::ptrdiff_t>(stride));
    }

    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(Width));
    PutBigEndian(header, static_cast<std::uint32_t>(Height));
    // 8 bits, truecolour (with alpha: 6), deflate, no filter set, no interlace
    header.insert(header.end(), {8, static_cast<std::uint8_t>(Alpha ? 6 : 2), 0, 0, 0});

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibCompress(scanlines));
    PutChunk(png, "IEND", {});
    return png;
}

// The current colour buffer's bottom-left Width x Height pixels, rows top-down. The buffer the
// frames were drawn into is the back buffer when there is one; the offscreen driver's surface
// has only a front buffer.
std::vector<std::uint8_t> ReadFrame(int Width, int Height)
{
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glReadBuffer(doubleBuffered != GL_FALSE ? GL_BACK : GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const std::size_t stride = static_cast<std::size_t>(Width) * 3;
    std::vector<std::uint8_t> bottomUp(stride * static_cast<std::size_t>(Height));
    glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<std::uint8_t> topDown(bottomUp.size());
    for (int row = 0; row < Height; ++row)
        std::copy_n(&bottomUp[stride * static_cast<std::size_t>(Height - 1 - row)], stride,
                    &topDown[stride * static_cast<std::size_t>(row)]);
    return topDown;
}

// For each of Out pixels along a line of In (In >= Out), the input pixels it covers and how much
// of each: measured in units of 1 / (Out * In) of a pixel, every edge falls on a whole unit (input
// pixel i spans [i * Out, (i + 1) * Out), output pixel o spans [o * In, (o + 1) * In)), and the
// weights of one output pixel add up to In.
using TSpans = std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>>;
TSpans Overlaps(int In, int Out)
{
    TSpans spans(static_cast<std::size_t>(Out));
    for (int o = 0; o < Out; ++o) {
        const long begin = static_cast<long>(o) * In;
        const long end = begin + In;
        for (long i = begin / Out; i < In && i * Out < end; ++i) {
            const long overlap = std::min(end, (i + 1) * Out) - std::max(begin, i * Out);
            if (overlap > 0)
                spans[static_cast<std::size_t>(o)].emplace_back(static_cast<std::size_t>(i),
                                                                static_cast<std::uint64_t>(overlap));
        }
    }
    return spans;
}

// A top-down RGB picture scaled down to OutWidth x OutHeight: each pixel the average of the
// area it covers, with the pixels partly inside it weighted by how much of them is. Where the
// sizes divide, that is the plain average of each block.
std::vector<std::uint8_t> ScaleDown(const std::vector<std::uint8_t>& Rgb, int Width, int Height, int OutWidth,
                                    int OutHeight)
{
    if (OutWidth == Width && OutHeight == Height) return Rgb;
    const auto columns = Overlaps(Width, OutWidth);
    const auto rows = Overlaps(Height, OutHeight);
    const std::uint64_t area = static_cast<std::uint64_t>(Width) * static_cast<std::uint64_t>(Height);
    const std::size_t inWidth = static_cast<std::size_t>(Width);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(OutWidth) * static_cast<std::size_t>(OutHeight) *
                                  3);
    std::size_t at = 0;
    for (const auto& row : rows) {
        for (const auto& column : columns) {
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint64_t sum = 0;
                for (const auto& [y, rowWeight] : row)
                    for (const auto& [x, columnWeight] : column)
                        sum += rowWeight * columnWeight * Rgb[(y * inWidth + x) * 3 + c];
                // The weights of one output pixel add up to Width * Height units.
                out[at++] = static_cast<std::uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return out;
}

// A small icon, Size x Size pixels, of a square top-down RGB picture In pixels wide: drawn for its
// size, not averaged down. Averaged, a star's bright core is a small part of a pixel, and the
// spiral at 16 pixels is a dark square with about 1 % of its pixels brighter than half. Here each
// pixel is the brighter of its average made four times as bright and most of the brightest part
// it covers, so that every star keeps its colour and its light as a whole pixel while the space
// between stays dark. An edge one pixel wide, in a pale blue, stands out where the dark field
// would vanish (a dark taskbar); on a light one the field itself does.
std::vector<std::uint8_t> SmallIconPicture(const std::vector<std::uint8_t>& Rgb, int In, int Size)
{
    constexpr std::uint64_t gain = 4;
    constexpr std::uint32_t brightestShare = 80; // per cent
    constexpr std::array<std::uint8_t, 3> edge = {160, 175, 230};
    const auto spans = Overlaps(In, Size);
    const std::uint64_t area = static_cast<std::uint64_t>(In) * static_cast<std::uint64_t>(In);
    const std::size_t size = static_cast<std::size_t>(Size);
    std::vector<std::uint8_t> out(size * size * 3);
    for (std::size_t y = 0; y < size; ++y) {
        for (std::size_t x = 0; x < size; ++x) {
            std::uint8_t* pixel = &out[(y * size + x) * 3];
            if (x == 0 || y == 0 || x + 1 == size || y + 1 == size) {
                std::copy(edge.begin(), edge.end(), pixel);
                continue;
            }
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint64_t sum = 0;
                std::uint32_t brightest = 0;
                for (const auto& [row, rowWeight] : spans[y])
                    for (const auto& [column, columnWeight] : spans[x]) {
                        const std::uint8_t value = Rgb[(row * static_cast<std::size_t>(In) + column) * 3 + c];
                        sum += rowWeight * columnWeight * value;
                        brightest = std::max<std::uint32_t>(brightest, value);
                    }
                const std::uint64_t brightened = (gain * sum + area / 2) / area;
                const std::uint64_t kept = (brightest * brightestShare + 50) / 100;
                pixel[c] =
                    static_cast<std::uint8_t>(std::min<std::uint64_t>(255, std::max(brightened, kept)));
            }
        }
    }
    return out;
}

// The small icons at their size and enlarged eight times, side by side, on a light background and
// below on a dark one, as a top-down RGB picture; its width and height are returned.
std::vector<std::uint8_t> IconSheet(const std::vector<std::uint8_t>& Rgb, int In, int& Width, int& Height)
{
    constexpr int zoom = 8;
    constexpr int gap = 16;
    constexpr std::array<std::array<std::uint8_t, 3>, 2> backgrounds = {{{242, 242, 242}, {32, 32, 36}}};
    Width = gap;
    for (const int size : SmallIconSizes)
        Width += size + gap + size * zoom + 2 * gap;
    const int rowHeight = LargestSmallIcon * zoom + 2 * gap;
    Height = rowHeight * static_cast<int>(backgrounds.size());
    std::vector<std::uint8_t> sheet(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 3);
    const auto put = [&](int X, int Y, const std::uint8_t* Colour) {
        std::copy_n(Colour, 3,
                    &sheet[(static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                            static_cast<std::size_t>(X)) *
                           3]);
    };
    for (std::size_t band = 0; band < backgrounds.size(); ++band) {
        const int top = rowHeight * static_cast<int>(band);
        for (int y = top; y < top + rowHeight; ++y)
            for (int x = 0; x < Width; ++x)
                put(x, y, backgrounds[band].data());
        int left = gap;
        for (const int size : SmallIconSizes) {
            const auto icon = SmallIconPicture(Rgb, In, size);
            const int middle = top + rowHeight / 2;
            for (int y = 0; y < size * zoom; ++y) {
                for (int x = 0; x < size * zoom; ++x) {
                    const std::uint8_t* colour =
                        &icon[(static_cast<std::size_t>(y / zoom) * static_cast<std::size_t>(size) +
                               static_cast<std::size_t>(x / zoom)) *
                              3];
                    if (x % zoom == 0 && y % zoom == 0)
                        put(left + x / zoom, middle - size / 2 + y / zoom, colour);
                    put(left + size + gap + x, middle - size * zoom / 2 + y, colour);
                }
            }
            left += size + gap + size * zoom + 2 * gap;
        }
    }
    return sheet;
}

// Appends Value as Count bytes, least significant first, as Windows' file formats store numbers.
void PutLittleEndian(std::vector<std::uint8_t>& Out, std::uint32_t Value, int Count)
{
    for (int i = 0; i < Count; ++i)
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

// One picture of an icon as a 32-bit bitmap: the bitmap header with twice the height (the colour
// rows, then as many rows of the transparency mask), rows bottom-up, blue-green-red-alpha. Every
// pixel is opaque, as in the menu icons.
std::vector<std::uint8_t> EncodeIconBitmap(int Size, const std::vector<std::uint8_t>& Rgb)
{
    const std::size_t size = static_cast<std::size_t>(Size);
    // Mask rows are whole 32-bit words.
    const std::size_t maskStride = (size + 31) / 32 * 4;
    std::vector<std::uint8_t> bitmap;
    PutLittleEndian(bitmap, 40, 4); // the header's size
    PutLittleEndian(bitmap, static_cast<std::uint32_t>(Size), 4);
    PutLittleEndian(bitmap, static_cast<std::uint32_t>(2 * Size), 4);
    PutLittleEndian(bitmap, 1, 2);  // planes
    PutLittleEndian(bitmap, 32, 2); // bits per pixel
    PutLittleEndian(bitmap, 0, 4);  // no compression
    PutLittleEndian(bitmap, static_cast<std::uint32_t>(size * size * 4 + maskStride * size), 4);
    for (int i = 0; i < 4; ++i)
        PutLittleEndian(bitmap, 0, 4); // resolution and palette: none
    for (std::size_t row = size; row-- > 0;) {
        for (std::size_t x = 0; x < size; ++x) {
            const std::uint8_t* pixel = &Rgb[(row * size + x) * 3];
            bitmap.insert(bitmap.end(), {pixel[2], pixel[1], pixel[0], 0xFF});
        }
    }
    bitmap.resize(bitmap.size() + maskStride * size, 0);
    return bitmap;
}

// RGB pixels as RGBA, every one opaque.
std::vector<std::uint8_t> Opaque(const std::vector<std::uint8_t>& Rgb)
{
    std::vector<std::uint8_t> rgba;
    rgba.reserve(Rgb.size() / 3 * 4);
    for (std::size_t i = 0; i + 2 < Rgb.size(); i += 3)
        rgba.insert(rgba.end(), {Rgb[i], Rgb[i + 1], Rgb[i + 2], 0xFF});
    return rgba;
}

// A Windows icon of a square top-down RGB picture, Size pixels wide, at each of IconSizes: the
// largest as a 32-bit PNG, as Windows has read it since Vista, the others as bitmaps, which
// every reader of icons takes.
std::vector<std::uint8_t> EncodeIcon(int Size, const std::vector<std::uint8_t>& Rgb)
{
    std::vector<std::vector<std::uint8_t>> images;
    for (const int size : IconSizes) {
        const auto picture = size <= LargestSmallIcon ? SmallIconPicture(Rgb, Size, size)
                                                      : ScaleDown(Rgb, Size, Size, size, size);
        images.push_back(size == IconSize ? EncodePng(size, size, Opaque(picture), true)
                                          : EncodeIconBitmap(size, picture));
    }
    constexpr std::size_t headerSize = 6;
    constexpr std::size_t entrySize = 16;
    std::vector<std::uint8_t> icon;
    PutLittleEndian(icon, 0, 2); // reserved
    PutLittleEndian(icon, 1, 2); // an icon, not a cursor
    PutLittleEndian(icon, static_cast<std::uint32_t>(IconSizes.size()), 2);
    std::size_t offset = headerSize + entrySize * IconSizes.size();
    for (std::size_t i = 0; i < IconSizes.size(); ++i) {
        // A size of 256 is written as 0.
        const auto side = static_cast<std::uint32_t>(IconSizes[i] & 0xFF);
        PutLittleEndian(icon, side, 1);
        PutLittleEndian(icon, side, 1);
        PutLittleEndian(icon, 0, 1);  // no palette
        PutLittleEndian(icon, 0, 1);  // reserved
        PutLittleEndian(icon, 1, 2);  // planes
        PutLittleEndian(icon, 32, 2); // bits per pixel
        PutLittleEndian(icon, static_cast<std::uint32_t>(images[i].size()), 4);
        PutLittleEndian(icon, static_cast<std::uint32_t>(offset), 4);
        offset += images[i].size();
    }
    for (const auto& image : images)
        icon.insert(icon.end(), image.begin(), image.end());
    return icon;
}

// Writes Bytes to the file at Path, replacing it; false if that failed.
bool WriteFile(const std::string& Path, const std::vector<std::uint8_t>& Bytes)
{
    std::ofstream file(Path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    file.close();
    return !file.fail();
}

// Reports Message on standard error; the tool's exit code for a failure.
int Fail(const std::string& Message)
{
    std::fprintf(stderr, "%s: %s\n", Tool, Message.c_str());
    return 1;
}

// Set when the start-up tried to show a box, which always means it failed.
bool BoxShown = false;

// Draws the frame the options ask for and writes it; the tool's exit code.
int Run(const TOptions& Options)
{
    // The program itself would only show "GL initialization failed."; say what is wrong.
    try {
        platform::TBitmap texture(render::StarTextureSize, render::StarTextureSize);
        texture.LoadFromFile(render::StarBitmapFile);
    } catch (const std::exception& E) {
        return Fail(std::string("cannot read ") + render::StarBitmapFile + " in the current folder (" +
                    E.what() + "); run it in the folder that holds the texture");
    }
#if defined(__unix__) && !defined(__APPLE__)
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr)
        return Fail("no display; run it with SDL_VIDEODRIVER=offscreen");
#endif

    // A box would wait for someone to dismiss it; a tool reports it and fails instead.
    platform::testing::Hooks().MessageBox = [](const std::string& Caption, const std::string& Text) {
        std::fprintf(stderr, "%s: %s: %s\n", Tool, Caption.c_str(), Text.c_str());
        BoxShown = true;
        return false;
    };

    using platform::Application;
    Application->Initialize();
    Application->CreateForm(FormMain);
    if (BoxShown || FormMain == nullptr || FormMain->RenderContext == nullptr)
        return Fail("the window's GL start-up failed");
    // Unmapped windows need not keep what is drawn into them.
    FormMain->Show();

    // A small icon is drawn from the frame at the largest icon size.
    const int renderWidth =
        Options.SmallIcon ? IconSize
                          : (Options.Width != 0 ? Options.Width : FormMain->ClientWidth() / Options.Shrink) *
                                Options.Shrink;
    const int renderHeight =
        Options.SmallIcon
            ? IconSize
            : (Options.Height != 0 ? Options.Height : FormMain->ClientHeight() / Options.Shrink) *
                  Options.Shrink;
    if (renderWidth < 1 || renderHeight < 1 || renderWidth > FormMain->ClientWidth() ||
        renderHeight > FormMain->ClientHeight())
        return Fail("the picture, " + std::to_string(renderWidth) + " x " + std::to_string(renderHeight) +
                    " pixels before shrinking, must fit the window's " +
                    std::to_string(FormMain->ClientWidth()) + " x " +
                    std::to_string(FormMain->ClientHeight()));

    render::SetViewportAndProjection(renderWidth, renderHeight);
    auto& scene = render::SceneParameters;
    scene.MirrorTint = Options.Mirror ? 1 : 0;
    scene.ViewTilt = Options.Tilt;
    scene.ViewDistance = Options.Distance;
    for (long frame = 0; frame < Options.Frame; ++frame)
        render::RenderFrame(FormMain->StarTexture);
    glFinish();

    const std::vector<std::uint8_t> frame = ReadFrame(renderWidth, renderHeight);
    std::vector<std::uint8_t> file;
    if (Options.Icon) {
        file = EncodeIcon(renderWidth, frame);
    } else if (Options.SmallIcon) {
        file = EncodePng(Options.Width, Options.Width, SmallIconPicture(frame, renderWidth, Options.Width));
    } else if (Options.IconSheet) {
        int width = 0;
        int height = 0;
        const auto sheet = IconSheet(frame, renderWidth, width, height);
        file = EncodePng(width, height, sheet);
    } else {
        const int width = renderWidth / Options.Shrink;
        const int height = renderHeight / Options.Shrink;
        file = EncodePng(width, height, ScaleDown(frame, renderWidth, renderHeight, width, height));
    }
    if (!WriteFile(Options.Output, file)) return Fail("cannot write " + Options.Output);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TOptions options;
    std::string error;
    if (!ParseArguments(argc, argv, options, error)) {
        if (error.empty()) {
            std::fputs(Usage, stdout);
            return 0;
        }
        std::fprintf(stderr, "%s: %s\n%s", Tool, error.c_str(), Usage);
        return 2;
    }
    try {
        return Run(options);
    } catch (const std::exception& E) {
        return Fail(E.what());
    }
}
