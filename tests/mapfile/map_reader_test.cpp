#include "mapfile/map_reader.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// A small map of the real shape: header lines, a worldspawn with a brush and
// a patch (tab-indented vertex lines, nested braces), comments, a guid line,
// numbers like 2.50448e-006, and a script_origin with keys in another order.
const char real_map[] =
    "iwmap 4\n"
    "\"000_Global\" flags  active\n"
    "\"The Map\" flags\n"
    "// entity 0\n"
    "{\n"
    "guid \"{8E2A1C1B-2D3C-4F6A-9D0E-1A2B3C4D5E6F}\"\n"
    "\"classname\" \"worldspawn\"\n"
    "\"_color\" \"2.50448e-006 0 1\"\n"
    "// brush 0\n"
    "{\n"
    " layer \"000_Global/No Layer\"\n"
    " ( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0\n"
    "}\n"
    "// brush 1\n"
    "{\n"
    "mesh\n"
    "{\n"
    "\ttoolFlags splitGeo;\n"
    "\tcaulk\n"
    "\tlightmap_gray\n"
    "\t3 3 16 8\n"
    "\t(\n"
    "\t\tv -64 -64 0 t 0 0 0 0\n"
    "\t)\n"
    "}\n"
    "}\n"
    "}\n"
    "// entity 1\n"
    "{\n"
    "\"origin\" \"-1416.5 2616.25 136.0\"\n"
    "\"targetname\" \"minimap_corner\"\n"
    "\"classname\" \"script_origin\"\n"
    "}\n";

TEST(MapReader, EntitiesWithRangesAndPairs)
{
    for (bool crlf_breaks : {false, true}) {
        SCOPED_TRACE(crlf_breaks ? "CR LF" : "LF");
        std::string text = crlf_breaks ? crlf(real_map) : std::string(real_map);
        std::vector<map_entity> entities;
        std::string error;
        ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error)) << error;
        ASSERT_EQ(2u, entities.size());

        const map_entity &world = entities[0];
        EXPECT_EQ(5u, world.line);
        EXPECT_EQ(text.find("{\n") == std::string::npos ? text.find("{\r\n") : text.find("{\n"), world.begin);
        EXPECT_EQ(text.find("// entity 0"), world.comment_begin);
        EXPECT_EQ(text.find("// entity 1"), world.end);
        ASSERT_EQ(2u, world.pairs.size());  // the guid line and the brushes are not pairs
        EXPECT_EQ("classname", world.pairs[0].key);
        EXPECT_EQ("2.50448e-006 0 1", *map_value(world, "_color"));
        // Pairs are views into the text itself.
        EXPECT_EQ(text.data() + text.find("2.50448e-006"), map_value(world, "_color")->data());
        ASSERT_EQ(2u, world.blocks.size());
        EXPECT_EQ(MAP_BRUSH, world.blocks[0].kind);
        EXPECT_EQ(10u, world.blocks[0].line);
        EXPECT_EQ(text.find("{", text.find("// brush 0")), world.blocks[0].begin);
        EXPECT_EQ(text.find("// brush 1"), world.blocks[0].end);
        EXPECT_EQ(MAP_PATCH, world.blocks[1].kind);
        EXPECT_EQ(15u, world.blocks[1].line);
        EXPECT_EQ(text.find("{", text.find("// brush 1")), world.blocks[1].begin);
        EXPECT_EQ(text.find("}", text.find("\t)")) + 1 + (crlf_breaks ? 2 : 1) + 1 + (crlf_breaks ? 2 : 1),
                  world.blocks[1].end);

        const map_entity &corner = entities[1];
        EXPECT_EQ(text.find("// entity 1"), corner.comment_begin);
        EXPECT_EQ(text.size(), corner.end);
        EXPECT_EQ("-1416.5 2616.25 136.0", *map_value(corner, "origin"));
        EXPECT_EQ("script_origin", *map_value(corner, "classname"));
        EXPECT_EQ(nullptr, map_value(corner, "target"));
    }
}

TEST(MapReader, BlockKinds)
{
    const struct { const char *name, *text; map_block_kind kind; } cases[] = {
        {"brush", "{\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\n}\n}\n", MAP_BRUSH},
        {"brush with a layer", "{\n{\n layer \"a\"\n ( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) c\n}\n}\n", MAP_BRUSH},
        {"mesh", "{\n {\n  mesh\n  {\n   c\n   (\n   )\n  }\n }\n}\n", MAP_PATCH},
        {"curve", "{\n{\ncurve\r\n{\n}\n}\n}\n", MAP_PATCH},
        {"a word that only starts like one", "{\n{\nmeshy\n}\n}\n", MAP_BRUSH},
        {"the keyword inside a nested block", "{\n{\n{\nmesh\n}\n}\n}\n", MAP_BRUSH},
        {"mesh after a guid line", "{\n{\n guid \"{7B1D4F63-B4F7-11E8-A5B5-14DDA9E204AF}\"\n mesh\n {\n }\n}\n}\n", MAP_PATCH},
        {"curve after guid, layer and contents lines",
         "{\n{\r\nguid \"{1}\"\r\nlayer \"a b/c\"\r\ncontents detail;\r\ncurve\r\n{\r\n}\r\n}\n}\n", MAP_PATCH},
        {"a brush after a guid line whose value holds braces", "{\n{\nguid \"{1}\"\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) c\n}\n}\n",
         MAP_BRUSH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<map_entity> entities;
        std::string error;
        ASSERT_EQ(1, map_read(c.text, std::strlen(c.text), &entities, &error)) << error;
        ASSERT_EQ(1u, entities.size());
        ASSERT_EQ(1u, entities[0].blocks.size());
        EXPECT_EQ(c.kind, entities[0].blocks[0].kind);
        EXPECT_EQ(2u, entities[0].blocks[0].line);
        EXPECT_EQ(std::strchr(c.text, '\n') + 1 - c.text, (long)entities[0].blocks[0].begin);
        EXPECT_EQ(std::strlen(c.text) - 2, entities[0].blocks[0].end);  // before the entity's "}"
    }
}

TEST(MapReader, ScanHandsOverEachEntityInTurn)
{
    struct names : map_visitor {
        std::vector<std::string> seen;
        void entity(const map_entity &e) override
        {
            const std::string_view *v = map_value(e, "n");
            seen.push_back(v ? std::string(*v) : "-");
        }
    } visitor;
    std::string text = "{\n\"n\" \"a\"\n{\n( 1 )\n}\n}\n{\n}\n{\n\"n\" \"c\"\n}\n";
    std::string error;
    ASSERT_EQ(1, map_scan(text.data(), text.size(), visitor, &error));
    EXPECT_EQ((std::vector<std::string>{"a", "-", "c"}), visitor.seen);
}

TEST(MapReader, NoFinalLineBreakAndNoComment)
{
    std::string text = "{\n\"classname\" \"script_origin\"\n}";
    std::vector<map_entity> entities;
    std::string error;
    ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error));
    ASSERT_EQ(1u, entities.size());
    EXPECT_EQ(0u, entities[0].comment_begin);
    EXPECT_EQ(text.size(), entities[0].end);
}

TEST(MapReader, BrokenStructureIsAnErrorWithALine)
{
    const struct { const char *text; const char *error; } cases[] = {
        {"{\n\"a\" \"b\"\n}\n}\n", "line 4: '}' without an open entity"},
        {"iwmap 4\n{\n\"a\" \"b\"\n{\n}\n", "line 2: the entity opened here is not closed"},
        {"{", "line 1: the entity opened here is not closed"},
        // Lines of braces inside quotes are no braces; a stray one still is.
        {"{\nguid \"{8E2A1C1B-2D3C-4F6A-9D0E-1A2B3C4D5E6F}\"\n{\nguid \"{1}\"\nmesh\n{\n}\n}\n}\n}\nguid \"}\"\n",
         "line 10: '}' without an open entity"},
        {"{\nguid \"{1}\"\n{\nlayer \"}\"\n{\n}\n", "line 1: the entity opened here is not closed"},
    };
    for (const auto &c : cases) {
        std::vector<map_entity> entities;
        std::string error;
        EXPECT_EQ(0, map_read(c.text, std::strlen(c.text), &entities, &error)) << c.text;
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(entities.empty());
    }
}

TEST(MapReader, VeryLongLinesAndOddPairs)
{
    std::string value(300000, 'v');
    std::string text = "{\n\"key\" \"" + value + "\"\n\"unterminated\n\"k\"\"v\"\n\"x\"   \"\"\n}\n";
    std::vector<map_entity> entities;
    std::string error;
    ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error));
    ASSERT_EQ(1u, entities.size());
    EXPECT_EQ(value, *map_value(entities[0], "key"));
    EXPECT_EQ(nullptr, map_value(entities[0], "unterminated"));
    EXPECT_EQ("v", *map_value(entities[0], "k"));
    EXPECT_EQ("", *map_value(entities[0], "x"));
}

// A map read in pieces of a given length, as the replace reads a file.
struct pieces {
    const std::string *text;
    size_t length;
    size_t at = 0;
    bool fail_at_end = false;  // a read error instead of the end
    size_t fail_from = SIZE_MAX;   // EIO once this much was read
    size_t throw_from = SIZE_MAX;  // std::bad_alloc once this much was read
    std::vector<std::thread::id> readers = {};  // the thread of each call
    static long read(void *context, char *data, size_t size)
    {
        pieces *p = static_cast<pieces *>(context);
        p->readers.push_back(std::this_thread::get_id());
        if (p->at >= p->throw_from)
            throw std::bad_alloc();
        if (p->at >= p->fail_from) {
            errno = EIO;
            return -1;
        }
        size_t n = std::min({size, p->length, p->text->size() - p->at});
        if (n == 0 && p->fail_at_end)
            return -1;
        std::memcpy(data, p->text->data() + p->at, n);
        p->at += n;
        return (long)n;
    }
};

// Everything an entity says, as text, copied while its views are valid.
struct recorder : map_visitor {
    bool blocks = true;
    std::vector<std::string> seen;
    bool wants_blocks() const override { return blocks; }
    void entity(const map_entity &e) override
    {
        std::string s = std::to_string(e.begin) + "-" + std::to_string(e.end) + " c" +
                        std::to_string(e.comment_begin) + " l" + std::to_string(e.line) + " n" +
                        std::to_string(e.block_count);
        for (const map_pair &p : e.pairs)
            s += " [" + std::string(p.key) + "=" + std::string(p.value) + "]";
        for (const map_block &b : e.blocks)
            s += " {" + std::to_string(b.kind) + " " + std::to_string(b.begin) + "-" + std::to_string(b.end) + " l" +
                 std::to_string(b.line) + "}";
        seen.push_back(s);
    }
};

// The map read in pieces, however they cut its lines, gives what the whole
// text gives: entities, pairs (held across pieces), blocks and errors.
TEST(MapReader, PiecesGiveWhatTheWholeTextGives)
{
    const std::string long_value(3u << 20, 'v');  // longer than the reader's buffer
    const struct { const char *name; std::string text; } maps[] = {
        {"real map", real_map},
        {"real map, CR LF", crlf(real_map)},
        {"no final line break", "{\n\"classname\" \"script_origin\"\n}"},
        {"a pair longer than a piece",
         "// c\n{\n\"a\" \"1\"\n\"key\" \"" + long_value + "\"\n{\n( 1 )\n}\n\"b\" \"2\"\n}\n"},
        {"unclosed", "iwmap 4\n{\n\"a\" \"b\"\n{\n}\n"},
        {"stray brace", "{\n\"a\" \"b\"\n}\n}\n"},
        {"empty", ""},
    };
    for (const auto &m : maps) {
        for (bool blocks : {true, false}) {
            recorder whole;
            whole.blocks = blocks;
            std::string whole_error;
            int whole_result = map_scan(m.text.data(), m.text.size(), whole, &whole_error);
            for (size_t length : {(size_t)1, (size_t)2, (size_t)7, (size_t)4096, m.text.size() + 1}) {
                if (length < 4096 && m.text.size() > 4096)
                    continue;  // a long line read a byte at a time is read again for every byte
                SCOPED_TRACE(std::string(m.name) + (blocks ? ", blocks" : "") + ", pieces of " +
                             std::to_string(length));
                recorder streamed;
                streamed.blocks = blocks;
                pieces source{&m.text, length};
                std::string error;
                size_t size = 0;
                EXPECT_EQ(whole_result, map_scan_stream(pieces::read, &source, streamed, &size, &error));
                EXPECT_EQ(whole_error, error);
                EXPECT_EQ(whole.seen, streamed.seen);
                if (whole_result) {
                    EXPECT_EQ(m.text.size(), size);
                }
            }
        }
    }
    recorder r;
    std::string text = real_map, error;
    pieces failing{&text, 5};
    failing.fail_at_end = true;
    size_t size = 0;
    EXPECT_EQ(-1, map_scan_stream(pieces::read, &failing, r, &size, &error));
}

// Each line end as the text has it: LF, CR LF, or a CR alone.
std::string with_line_ends(const std::string &lf_text, const std::vector<const char *> &ends)
{
    std::string text;
    size_t line = 0;
    for (char c : lf_text) {
        if (c == '\n')
            text += ends[line++ % ends.size()];
        else
            text += c;
    }
    return text;
}

// A CR alone ends a line as LF and CR LF do, wherever the pieces cut the
// text (a CR LF cut in two included): entities, lines, pairs and blocks, and
// the line of an error, are those of the text with a LF for each CR alone,
// and offsets stay the file's.
TEST(MapReader, EveryLineEndIsALineEnd)
{
    const std::string stray = "iwmap 4\n{\n\"a\" \"b\"\n}\n}\n{\n}\n";
    const struct {
        const char *name;
        std::string lf_text;
        std::vector<const char *> ends;
    } rows[] = {
        {"CR alone", real_map, {"\r"}},
        {"CR alone and LF by turns", real_map, {"\r", "\n"}},
        {"all three by turns", real_map, {"\r", "\r\n", "\n"}},
        {"CR LF and CR alone by turns", real_map, {"\r\n", "\r"}},
        {"an error's line, CR alone", stray, {"\r"}},
        {"an error's line, all three", stray, {"\n", "\r", "\r\n"}},
    };
    for (const auto &row : rows) {
        const std::string text = with_line_ends(row.lf_text, row.ends);
        // What it means: each CR alone a LF (same length, same offsets).
        std::string meant = text;
        for (size_t i = 0; i < meant.size(); i++)
            if (meant[i] == '\r' && (i + 1 == meant.size() || meant[i + 1] != '\n'))
                meant[i] = '\n';
        recorder expected;
        std::string expected_error;
        const int expected_result = map_scan(meant.data(), meant.size(), expected, &expected_error);
        ASSERT_FALSE(expected.seen.empty());
        if (std::string(row.ends[0]) == "\r" && row.ends.size() <= 2 && std::string(row.ends.back()) != "\r\n") {
            recorder lf;
            std::string lf_error;
            map_scan(row.lf_text.data(), row.lf_text.size(), lf, &lf_error);
            EXPECT_EQ(lf.seen, expected.seen) << row.name << ": as the LF text";
            EXPECT_EQ(lf_error, expected_error) << row.name;
        }
        // In memory, once the line ends are told.
        std::string told = text;
        map_line_ends(&told[0], told.size(), true);
        EXPECT_EQ(meant, told) << row.name;
        // Streamed, in pieces that cut it anywhere.
        for (size_t length : {(size_t)1, (size_t)2, (size_t)3, (size_t)7, text.size() + 1}) {
            SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(length));
            recorder streamed;
            pieces source{&text, length};
            std::string error;
            size_t size = 0;
            EXPECT_EQ(expected_result, map_scan_stream(pieces::read, &source, streamed, &size, &error));
            EXPECT_EQ(expected_error, error);
            EXPECT_EQ(expected.seen, streamed.seen);
        }
    }
    // A CR at the very end of a piece waits for the next byte: LF after it
    // keeps CR LF one line end.
    std::string split = "a\r\nb\rc\r";
    map_line_ends(&split[0], 2, false);
    EXPECT_EQ("a\r\nb\rc\r", split);
    map_line_ends(&split[0], split.size(), false);
    EXPECT_EQ("a\r\nb\nc\r", split);
    map_line_ends(&split[0], split.size(), true);
    EXPECT_EQ("a\r\nb\nc\n", split);
}

// A visitor that never reads "note": a note pair on a line longer than a
// piece is passed over and left out of its entity, and nothing else changes
// (the entities' places, lines, comments, other pairs and errors are those
// of the whole text). A short note, and a long pair of a key it reads, are
// handed over.
TEST(MapReader, LongPairsAVisitorDoesNotReadArePassedOver)
{
    struct without_notes : recorder {
        bool wants_value(std::string_view key) const override { return key != "note"; }
    };
    const std::string long_value(600u << 10, 'v');  // longer than a piece
    const std::string long_note = "\"note\" \"" + long_value + "\"";
    const struct {
        const char *name;
        std::string text;
    } maps[] = {
        {"a long note among pairs, a comment and a block after it",
         "{\n\"a\" \"1\"\n" + long_note + "\n\"note\" \"short\"\n{\n( 1 )\n}\n\"b\" \"2\"\n}\n// c\n{\n\"c\" \"3\"\n}\n"},
        {"CR LF, a long name kept beside it",
         crlf("{\n" + long_note + "\n\"targetname\" \"" + long_value + "\"\n}\n{\n\"d\" \"4\"\n}\n")},
        {"a long note at the end, its entity never closed", "{\n\"a\" \"1\"\n" + long_note},
        {"a long note at the end, without its line break", "{\n" + long_note + "\n}"},
    };
    for (const auto &m : maps) {
        recorder whole;
        std::string whole_error;
        int whole_result = map_scan(m.text.data(), m.text.size(), whole, &whole_error);
        // What the whole text gives, less the long note.
        for (std::string &e : whole.seen)
            for (size_t at; (at = e.find(" [note=" + long_value + "]")) != std::string::npos;)
                e.erase(at, 8 + long_value.size());
        for (size_t length : {(size_t)SIZE_MAX, (size_t)100003}) {
            SCOPED_TRACE(std::string(m.name) + ", pieces of at most " + std::to_string(length));
            without_notes streamed;
            pieces source{&m.text, length};
            std::string error;
            size_t size = 0;
            EXPECT_EQ(whole_result, map_scan_stream(pieces::read, &source, streamed, &size, &error));
            EXPECT_EQ(whole_error, error);
            EXPECT_TRUE(whole.seen == streamed.seen);
            for (size_t i = 0; i < whole.seen.size() && i < streamed.seen.size(); i++)
                EXPECT_EQ(whole.seen[i].substr(0, 200), streamed.seen[i].substr(0, 200)) << "entity " << i;
        }
    }
}

// A map of a few megabytes: entities of every size, a worldspawn of brushes
// and patches, CR LF and LF lines, and values longer than the room kept for a
// cut line and longer than a whole piece, somewhere in the middle.
std::string large_map()
{
    std::string text = "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n";
    for (int i = 0; i < 1500; i++) {
        text += "// brush " + std::to_string(i) + "\n{\n";
        if (i % 7 == 0)
            text += " mesh\n {\n  ( 1 2 3 4 5 )\n }\n";
        else
            text += " ( 0 0 " + std::to_string(i) + " ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\n";
        text += "}\n";
    }
    text += "}\n";
    for (int i = 1; i < 15000; i++) {
        std::string entity = "// entity " + std::to_string(i) + "\n{\n\"classname\" \"script_origin\"\n";
        entity += "\"targetname\" \"node" + std::to_string(i) + "\"\n";
        entity += "\"origin\" \"" + std::to_string(i % 977) + " " + std::string((size_t)(i % 53), '5') + " 0\"\n";
        if (i == 3000)
            entity += "\"long\" \"" + std::string(100 << 10, 'L') + "\"\n";
        if (i == 7000)
            entity += "\"longer\" \"" + std::string(700 << 10, 'M') + "\"\n";
        entity += "}\n";
        text += i % 3 ? crlf(entity) : entity;
    }
    return text;
}

// A large map is read ahead on a second thread once a full piece shows its
// size; whatever the pieces, it gives what the whole text gives, and a read
// error, a failing source or a failing visitor far into it ends the scan as
// on a small map, on the caller's thread.
TEST(MapReader, LargeMapsReadAheadGiveWhatTheWholeTextGives)
{
    const std::string text = large_map();
    ASSERT_GT(text.size(), 2u << 20);
    recorder whole;
    std::string error;
    ASSERT_EQ(1, map_scan(text.data(), text.size(), whole, &error)) << error;
    ASSERT_EQ(15000u, whole.seen.size());
    for (size_t length : {(size_t)SIZE_MAX, (size_t)100003}) {
        SCOPED_TRACE("pieces of at most " + std::to_string(length));
        recorder streamed;
        pieces source{&text, length};
        size_t size = 0;
        EXPECT_EQ(1, map_scan_stream(pieces::read, &source, streamed, &size, &error)) << error;
        EXPECT_EQ(text.size(), size);
        EXPECT_TRUE(whole.seen == streamed.seen);
        // Full pieces are read ahead on another thread (given a second
        // processor); short ones never are.
        bool elsewhere = std::count(source.readers.begin(), source.readers.end(), std::this_thread::get_id()) <
                         (long)source.readers.size();
        EXPECT_EQ(length == SIZE_MAX && std::thread::hardware_concurrency() != 1, elsewhere);
    }

    // A stray brace far in: the same message as the whole text gives.
    std::string broken = text;
    broken.insert(broken.find("// entity 12000"), "}\n");
    recorder whole_broken, streamed_broken;
    std::string whole_error, streamed_error;
    size_t size = 0;
    EXPECT_EQ(0, map_scan(broken.data(), broken.size(), whole_broken, &whole_error));
    pieces source{&broken, SIZE_MAX};
    EXPECT_EQ(0, map_scan_stream(pieces::read, &source, streamed_broken, &size, &streamed_error));
    EXPECT_EQ(whole_error, streamed_error);
    EXPECT_NE(std::string::npos, streamed_error.find("'}' without an open entity"));
    EXPECT_TRUE(whole_broken.seen == streamed_broken.seen);

    // A read error: -1 with the source's errno, here.
    pieces failing{&text, SIZE_MAX};
    failing.fail_from = 3u << 19;
    recorder r;
    errno = 0;
    EXPECT_EQ(-1, map_scan_stream(pieces::read, &failing, r, &size, &error));
    EXPECT_EQ(EIO, errno);
    EXPECT_GT(r.seen.size(), 1000u);

    // A source that throws, and a visitor that throws: the exception reaches
    // the caller and the reading thread is stopped.
    pieces throwing{&text, SIZE_MAX};
    throwing.throw_from = 1u << 20;
    EXPECT_THROW(map_scan_stream(pieces::read, &throwing, r, &size, &error), std::bad_alloc);
    struct refusing : recorder {
        void entity(const map_entity &e) override
        {
            recorder::entity(e);
            if (seen.size() == 5000)
                throw std::runtime_error("enough");
        }
    } refuser;
    pieces source_for_refuser{&text, SIZE_MAX};
    EXPECT_THROW(map_scan_stream(pieces::read, &source_for_refuser, refuser, &size, &error), std::runtime_error);
    EXPECT_EQ(5000u, refuser.seen.size());
}

// Blocks are counted whether or not they are listed; map_read keeps them all.
TEST(MapReader, BlocksAreCountedEvenWhenNotListed)
{
    std::string text = "{\n\"classname\" \"worldspawn\"\n";
    for (int i = 0; i < 5000; i++)  // past the size at which the list is sized ahead
        text += "// brush\n{\n ( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk\n}\n";
    text += "}\n{\n\"classname\" \"info_null\"\n}\n";
    recorder unlisted;
    unlisted.blocks = false;
    std::string error;
    ASSERT_EQ(1, map_scan(text.data(), text.size(), unlisted, &error));
    ASSERT_EQ(2u, unlisted.seen.size());
    EXPECT_NE(std::string::npos, unlisted.seen[0].find(" n5000 ")) << unlisted.seen[0].substr(0, 80);
    EXPECT_NE(std::string::npos, unlisted.seen[1].find(" n0 "));
    std::vector<map_entity> entities;
    ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error));
    ASSERT_EQ(2u, entities.size());
    ASSERT_EQ(5000u, entities[0].blocks.size());
    EXPECT_EQ(5000u, entities[0].block_count);
    EXPECT_EQ(text.rfind("{\n ( 0"), entities[0].blocks.back().begin);
    EXPECT_EQ(text.find("}\n{\n\"classname\" \"info_null"), entities[0].blocks.back().end);
    EXPECT_EQ("info_null", *map_value(entities[1], "classname"));
    EXPECT_TRUE(entities[1].blocks.empty());
}

// Long lists of entities are sized ahead from the share of the map read;
// whatever the rest of the map holds, every entity is read, in order.
TEST(MapReader, LongListsOfEntitiesAreReadWhole)
{
    auto entity = [](int i, size_t padding) {
        return "{\n\"classname\" \"script_origin\"\n\"targetname\" \"n" + std::to_string(i) + "\"\n\"note\" \"" +
               std::string(padding, 'x') + "\"\n}\n";
    };
    const struct {
        const char *name;
        int first, rest;                        // entities of each part
        size_t first_padding, rest_padding;     // bytes of their "note"
    } layouts[] = {
        {"even", 9000, 9000, 8, 8},
        {"denser rest", 5000, 40000, 400, 0},    // the estimate falls short
        {"sparser rest", 5000, 300, 0, 20000},   // the estimate overshoots
        {"short of the size sized ahead", 4095, 0, 0, 0},
    };
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::string text = "iwmap 4\n";
        const int count = layout.first + layout.rest;
        for (int i = 0; i < count; i++)
            text += entity(i, i < layout.first ? layout.first_padding : layout.rest_padding);
        std::vector<map_entity> entities;
        std::string error;
        ASSERT_EQ(1, map_read(text.data(), text.size(), &entities, &error)) << error;
        ASSERT_EQ((size_t)count, entities.size());
        for (int i = 0; i < count; i++) {
            ASSERT_EQ(2 + 5 * (size_t)i, entities[(size_t)i].line) << i;
            ASSERT_EQ("n" + std::to_string(i), *map_value(entities[(size_t)i], "targetname")) << i;
        }
        EXPECT_EQ(text.size(), entities.back().end);
    }
}

TEST(MapReader, EntityListRoom)
{
    std::vector<map_entity> list(4096);
    list.shrink_to_fit();
    for (size_t i = 0; i < list.size(); i++)
        list[i].line = i;
    const size_t full = list.capacity();
    ASSERT_EQ(4096u, full);
    // Not yet sized ahead: the end of the map reached, or its length unknown.
    map_entities_room(&list, 1000, 1000);
    map_entities_room(&list, 1000, 0);
    EXPECT_EQ(full, list.capacity());
    // A tenth read: room for about ten times as many, kept in order.
    map_entities_room(&list, 1000000, 10000000);
    EXPECT_GE(list.capacity(), 9u * 4096);
    EXPECT_LE(list.capacity(), 12u * 4096);
    // A map whose first entities are tiny: the room asked is bounded by
    // what the rest of the map could hold.
    std::vector<map_entity> tiny(4096);
    tiny.shrink_to_fit();
    map_entities_room(&tiny, 4096 * 4, 4096 * 4 + 320000);
    EXPECT_LE(tiny.capacity(), 4096u + 10000 + 64);
    for (size_t i = 0; i < list.size(); i++)
        ASSERT_EQ(i, list[i].line);
    // Room left: nothing changes.
    const size_t sized = list.capacity();
    map_entities_room(&list, 1000001, 10000000);
    EXPECT_EQ(sized, list.capacity());
    // Nearly all read: never less than a doubling.
    std::vector<map_entity> nearly(4096);
    nearly.shrink_to_fit();
    map_entities_room(&nearly, 999999, 1000000);
    EXPECT_GE(nearly.capacity(), 2u * 4096);
}

} // namespace
