#include "platform/Printable.h"

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

// The length of the well-formed UTF-8 character at the start of Text, or 0 if there is none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, or cut short).
std::size_t CharacterLength(std::string_view Text)
{
    const auto byte = [&](std::size_t I) { return static_cast<std::uint8_t>(Text[I]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    // The range the second byte must lie in; the later ones are 0x80..0xBF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (Text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// The code point of Character, one well-formed UTF-8 character.
char32_t CodePoint(std::string_view Character)
{
    const auto byte = [&](std::size_t I) {
        return static_cast<char32_t>(static_cast<std::uint8_t>(Character[I]));
    };
    static constexpr char32_t LeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = byte(0) & LeadMask[Character.size()];
    for (std::size_t i = 1; i < Character.size(); ++i)
        code = (code << 6) | (byte(i) & 0x3F);
    return code;
}

// Characters that draw nothing and yet change how the rest of a line reads: the C1 controls
// (some terminals obey U+009B as the start of a command), the bidirectional controls, which can
// show a line's text in another order than it holds, the line and paragraph separators, which
// can split it, and the invisible characters a name could hide in. The joiners U+200C and U+200D
// are kept: many scripts and emoji spell words with them.
bool ChangesTheLine(char32_t Code)
{
    static constexpr struct {
        char32_t First, Last;
    } ranges[] = {
        {0x0080, 0x009F},   // C1 controls
        {0x061C, 0x061C},   // Arabic letter mark
        {0x180E, 0x180E},   // Mongolian vowel separator
        {0x200B, 0x200B},   // zero-width space
        {0x200E, 0x200F},   // left-to-right and right-to-left marks
        {0x2028, 0x2029},   // line and paragraph separators
        {0x202A, 0x202E},   // embeddings, overrides and their end
        {0x2060, 0x2064},   // word joiner and the invisible operators
        {0x2066, 0x2069},   // isolates and their end
        {0x206A, 0x206F},   // the deprecated shaping and digit controls
        {0xFEFF, 0xFEFF},   // zero-width no-break space (byte order mark)
        {0xFFF9, 0xFFFB},   // interlinear annotation controls
        {0xE0001, 0xE0001}, // language tag
    };
    for (const auto& range : ranges)
        if (Code >= range.First && Code <= range.Last) return true;
    return false;
}

void AppendEscaped(std::string& Out, std::uint8_t Byte)
{
    static constexpr char Digits[] = "0123456789abcdef";
    switch (Byte) {
    case '\n': Out += "\\n"; return;
    case '\t': Out += "\\t"; return;
    case '\r': Out += "\\r"; return;
    default:
        Out += "\\x";
        Out += Digits[Byte >> 4];
        Out += Digits[Byte & 0x0F];
    }
}

} // namespace

std::string Printable(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size();) {
        const auto byte = static_cast<std::uint8_t>(Text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(out, byte);
            ++i;
        } else if (byte < 0x80) {
            out += Text[i++];
        } else if (const std::size_t length = CharacterLength(Text.substr(i)); length == 0) {
            AppendEscaped(out, byte);
            ++i;
        } else if (ChangesTheLine(CodePoint(Text.substr(i, length)))) {
            for (std::size_t k = 0; k < length; ++k)
                AppendEscaped(out, static_cast<std::uint8_t>(Text[i + k]));
            i += length;
        } else {
            out.append(Text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace platform
