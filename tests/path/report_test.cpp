// How messages quote what a map or the user wrote: control characters and
// bytes that are not UTF-8 as escapes, everything else as written.
#include "path/report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Escapes, ControlCharactersAndStrayBytesBecomeEscapes)
{
    const struct {
        const char *name;
        std::string text, shown;
    } rows[] = {
        {"plain text", "prefabs/mp/lamp_off.map", "prefabs/mp/lamp_off.map"},
        {"a backslash stays", "prefabs\\mp\\x1b.map", "prefabs\\mp\\x1b.map"},
        {"a colour sequence", "red\x1b[31mred\x1b[0m", "red\\x1b[31mred\\x1b[0m"},
        {"a title sequence ended by BEL", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 controls: NEL and CSI", "\xc2\x85 \xc2\x9b" "2J", "\\xc2\\x85 \\xc2\\x9b2J"},
        {"the first character past C1 stays", "\xc2\xa0|\xc2\xa9", "\xc2\xa0|\xc2\xa9"},
        {"letters of every length stay", "ünÏCODE 预制/角 \xf0\x90\x90\x80", "ünÏCODE 预制/角 \xf0\x90\x90\x80"},
        {"a lone CSI byte (not UTF-8)", "a\x9b" "2Jb", "a\\x9b2Jb"},
        {"a sequence cut short", "a\xe9\x80", "a\\xe9\\x80"},
        {"Latin-1, not UTF-8", "caf\xe9.map", "caf\\xe9.map"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"empty", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.shown, escape_controls(row.text));
        // What is shown once is shown as it is: a text escaped twice is the same.
        EXPECT_EQ(row.shown, escape_controls(row.shown));
    }
}

// Every byte value on its own: only the printable ASCII ones come out as
// they went in, and nothing that comes out is a control character.
TEST(Escapes, NoControlByteGetsThrough)
{
    for (int byte = 0; byte < 256; byte++) {
        SCOPED_TRACE(byte);
        const std::string shown = escape_controls(std::string(1, (char)byte));
        if (byte >= 0x20 && byte < 0x7f)
            EXPECT_EQ(std::string(1, (char)byte), shown);
        else
            EXPECT_EQ(byte == '\t' || byte == '\n' || byte == '\r' ? 2u : 4u, shown.size());
        for (char c : shown)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << shown;
    }
}

// A value a map wrote is quoted whole up to HP_VALUE_SHOWN bytes; a longer
// one (a "target" of megabytes) keeps its first 80 and last 40 bytes around
// "...", never cutting a character, its controls escaped as ever.
TEST(Escapes, LongValuesAreShortenedInTheirMiddle)
{
    const std::string euro = "\xe2\x82\xac";  // three bytes, one character
    const struct {
        const char *name;
        std::string text, shown;
    } rows[] = {
        {"short", "heli_start", "heli_start"},
        {"exactly the bound", std::string(120, 'a'), std::string(120, 'a')},
        {"one past it", std::string(80, 'a') + "b" + std::string(40, 'c'), std::string(80, 'a') + "..." + std::string(40, 'c')},
        {"megabytes", std::string(1 << 20, 'x'), std::string(80, 'x') + "..." + std::string(40, 'x')},
        {"a character across the head's end", std::string(79, 'a') + euro + std::string(100, 'b'),
         std::string(79, 'a') + "..." + std::string(40, 'b')},
        {"a character across the tail's start", std::string(100, 'a') + euro + std::string(39, 'b'),
         std::string(80, 'a') + "..." + std::string(39, 'b')},
        {"controls escaped in both parts", "\x1b" + std::string(200, 'm') + "\r",
         "\\x1b" + std::string(79, 'm') + "..." + std::string(39, 'm') + "\\r"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.shown, shown_value(row.text));
    }
}

} // namespace
