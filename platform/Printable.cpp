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
        } else if (length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(Text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: C1 controls, which some terminals obey (U+009B starts a command).
            AppendEscaped(out, byte);
            AppendEscaped(out, static_cast<std::uint8_t>(Text[i + 1]));
            i += 2;
        } else {
            out.append(Text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace platform
