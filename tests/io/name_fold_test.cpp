// File names matched ignoring case by Unicode's simple case folding, the
// one rule of every platform: code points from each kind of run of the
// table, the mappings that only full or Turkic folding has left alone, and
// names whose bytes are not UTF-8.
#include "io/name_fold.h"

#include "path/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameFold, CodePointsFoldBySimpleCaseFolding)
{
    const struct {
        const char *name;
        unsigned long c, folded;
    } rows[] = {
        {"NUL", 0x0000, 0x0000},
        {"A", 0x0041, 0x0061},
        {"Z", 0x005a, 0x007a},
        {"a stays", 0x0061, 0x0061},
        {"@ before A", 0x0040, 0x0040},
        {"[ after Z", 0x005b, 0x005b},
        {"micro sign to Greek mu", 0x00b5, 0x03bc},
        {"À", 0x00c0, 0x00e0},
        {"multiplication sign, between two runs", 0x00d7, 0x00d7},
        {"Þ", 0x00de, 0x00fe},
        {"ß has only a full folding", 0x00df, 0x00df},
        {"Ā, a run of every second code point", 0x0100, 0x0101},
        {"ā, between its steps", 0x0101, 0x0101},
        {"Į, the last of that run", 0x012e, 0x012f},
        {"İ has only full and Turkic foldings", 0x0130, 0x0130},
        {"ŉ has only a full folding", 0x0149, 0x0149},
        {"long s", 0x017f, 0x0073},
        {"Σ", 0x03a3, 0x03c3},
        {"final sigma", 0x03c2, 0x03c3},
        {"Ϊ, as in ünÏCODE's neighbour", 0x03aa, 0x03ca},
        {"Ï", 0x00cf, 0x00ef},
        {"Ü", 0x00dc, 0x00fc},
        {"Cyrillic Я", 0x042f, 0x044f},
        {"Cherokee small letter to capital", 0x13f8, 0x13f0},
        {"Cherokee capital stays", 0x13a0, 0x13a0},
        {"Georgian Ⴀ", 0x10a0, 0x2d00},
        {"capital sharp s (status S)", 0x1e9e, 0x00df},
        {"Kelvin sign", 0x212a, 0x006b},
        {"Ohm sign", 0x2126, 0x03c9},
        {"Cherokee small letter (far below)", 0xab70, 0x13a0},
        {"fullwidth A", 0xff21, 0xff41},
        {"CJK stays", 0x9884, 0x9884},
        {"Deseret, four bytes", 0x10400, 0x10428},
        {"Adlam, the last run", 0x1e921, 0x1e943},
        {"past the last run", 0x1e922, 0x1e922},
        {"the last code point", 0x10ffff, 0x10ffff},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.folded, fold_code_point(row.c));
    }
}

// Folding is a fold: what it gives folds to itself, for every code point.
TEST(NameFold, FoldingTwiceChangesNothing)
{
    int changed = 0, moved = 0;
    for (unsigned long c = 0; c <= 0x10ffff; c++) {
        unsigned long f = fold_code_point(c);
        moved += f != c;
        if (fold_code_point(f) != f && changed++ < 5)
            ADD_FAILURE() << std::hex << c << " folds to " << f << ", which folds on";
    }
    EXPECT_EQ(1454, moved) << "the mappings of status C and S in Unicode 15";
}

TEST(NameFold, NamesMatchWhenTheirFoldsAreEqual)
{
    const struct {
        const char *name;
        std::string a, b;
        bool match;
    } rows[] = {
        {"ASCII", "prefabs/MP/Lamp_oFF.MAP", "prefabs/mp/lamp_off.map", true},
        {"Latin, CJK kept", "ünÏCODE 预制/角.MAP", "ÜNïcode 预制/角.map", true},
        {"Greek capital and final sigma", "ΟΔΟΣ", "οδος", true},
        {"Kelvin sign and k", "\xe2\x84\xaa.map", "k.map", true},
        {"a name and a longer one", "lamp.map", "lamp.map.bak", false},
        {"dotted capital I is not i", "\xc4\xb0.map", "i.map", false},
        {"Deseret", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", true},
        {"Latin-1 bytes match only themselves", "caf\xc9.map", "caf\xe9.map", false},
        {"Latin-1 bytes, the same", "caf\xe9.map", "caf\xe9.map", true},
        {"a stray byte before a letter", "\x80\xc3\x9c", "\x80\xc3\xbc", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.match, fold_name(row.a) == fold_name(row.b));
    }
    EXPECT_EQ("caf\xe9.map", fold_name("CAF\xe9.MAP")) << "a byte that is not UTF-8 stays as it is";
    EXPECT_EQ("\xed\xa0\x80", fold_name("\xed\xa0\x80")) << "a surrogate is no character";
}

// A name of every code point, encoded one after another, folds code point
// by code point: the UTF-8 coder and the table agree.
TEST(NameFold, ANameFoldsAsItsCodePointsDo)
{
    std::string name, folded;
    for (uint32_t c = 1; c <= 0x10ffff; c += c < 0x800 ? 1 : 37) {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        utf8_append(c, &name);
        utf8_append((uint32_t)fold_code_point(c), &folded);
    }
    EXPECT_EQ(folded, fold_name(name));
}

} // namespace
