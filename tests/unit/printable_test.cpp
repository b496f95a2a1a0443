/*
 * Runs Printable over a table of texts and compares each result whole with the expected one. The
 * rows fix three outcomes: well-formed UTF-8 passes unchanged, control, direction-changing and
 * most invisible characters become visible escapes, and bytes that form no valid UTF-8 are escaped
 * one by one. Newline, tab and return get their short escapes, the other escaped bytes \x and two
 * lower-case hex digits.
 */
#include "platform/Printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Printable;

// What a folder's name, a driver's name or a display's name may hold, and how it is printed.
TEST(Printable, EscapesWhatATerminalWouldObeyAndKeepsTheRest)
{
    // A \x escape in a literal takes every hex digit that follows, so a literal is split where the
    // next character is one: "a\x9b" "b" is three bytes, while \x9bb would be a single escape out
    // of range. Keep the splits when editing rows.
    const struct {
        const char* Name;
        // A text holding a NUL needs its length given, as in the row with 4; built from the bare
        // literal it would end after "a".
        std::string Text;
        // A doubled backslash here is one character of output: the three bytes a, E6, 98 come out
        // as nine characters.
        std::string Printed;
    } cases[] = {
        {"plain", "/home/u/stars", "/home/u/stars"},
        {"empty", "", ""},
        {"newline splits no line", "/tmp/a\nstarfield: forged", "/tmp/a\\nstarfield: forged"},
        {"tab and return", "a\tb\rc", "a\\tb\\rc"},
        {"colour sequence", "x\x1b[31mred", "x\\x1b[31mred"},
        {"window title sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 control as UTF-8 (CSI)",
         "a\xc2\x9b"
         "31m",
         "a\\xc2\\x9b31m"},
        {"UTF-8 kept", "/home/J\xc3\xbcrgen/\xe6\x98\x9f/\xf0\x9f\x8c\x9f",
         "/home/J\xc3\xbcrgen/\xe6\x98\x9f/\xf0\x9f\x8c\x9f"},
        {"first character past C1 kept", "\xc2\xa0", "\xc2\xa0"},
        // U+202E shows what follows right to left: "/tmp/\u202Etxt.exe" reads as "/tmp/exe.txt".
        {"right-to-left override", "/tmp/\xe2\x80\xaetxt.exe", "/tmp/\\xe2\\x80\\xaetxt.exe"},
        {"bidirectional marks, embeddings and isolates",
         "\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c",
         "\\xe2\\x80\\x8f\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9\\xd8\\x9c"},
        {"line and paragraph separators", "a\xe2\x80\xa8starfield: forged\xe2\x80\xa9",
         "a\\xe2\\x80\\xa8starfield: forged\\xe2\\x80\\xa9"},
        {"invisible characters",
         "a\xe2\x80\x8b\xef\xbb\xbf\xe2\x81\xa0"
         "b\xf3\xa0\x80\x81",
         "a\\xe2\\x80\\x8b\\xef\\xbb\\xbf\\xe2\\x81\\xa0b\\xf3\\xa0\\x80\\x81"},
        {"joiners kept", "\xd9\x85\xe2\x80\x8c\xd9\x89 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
         "\xd9\x85\xe2\x80\x8c\xd9\x89 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
        {"neighbours of the escaped kept", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0\xef\xbb\xbe",
         "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0\xef\xbb\xbe"},
        {"lone 8-bit CSI",
         "a\x9b"
         "b",
         "a\\x9bb"},
        {"Latin-1 byte", "caf\xe9", "caf\\xe9"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut short at the end", "a\xe6\x98", "a\\xe6\\x98"},
        {"backslash kept", "C:\\Users\\u", "C:\\Users\\u"},
    };
    // A mismatch does not stop the loop, so one run reports each failing row by its name.
    for (const auto& c : cases)
        EXPECT_EQ(Printable(c.Text), c.Printed) << c.Name;
}

} // namespace
