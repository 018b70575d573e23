/*
 * Checks the map text that hp_emit_prefab and hp_emit_append hand, piece by piece, to a sink
 * callback. The nodes come from one global table, so each test clears or rebuilds it before it
 * emits. The output is gathered in a string and compared byte for byte: a prefab is the fixed
 * header and then the text of the used nodes, an append is one line break and then the same text.
 * The last test swaps the gathering sink for one that refuses, to see that the output stops there.
 */
#include "mapfile/map_text.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string prefab_bytes()
{
    std::string bytes;
    EXPECT_EQ(1, hp_emit_prefab(append_to_string, &bytes));
    return bytes;
}

std::string append_bytes()
{
    std::string bytes;
    EXPECT_EQ(1, hp_emit_append(append_to_string, &bytes));
    return bytes;
}

const char header_crlf[] =
    "iwmap 4\r\n"
    "\"000_Global\" flags  active\r\n"
    "\"The Map\" flags\r\n"
    "// entity 0\r\n"
    "{\r\n"
    "\"classname\" \"worldspawn\"\r\n"
    "}\r\n";

TEST(MapText, EmptyTableGivesTheHeaderAloneAndALoneLineBreak)
{
    hp_clear_nodes();
    // sizeof counts the closing NUL, hence the minus 1. The lines add up with their CR LF: 9 + 28
    // + 17 + 13 + 3 + 26 + 3 = 99.
    EXPECT_EQ(99u, sizeof header_crlf - 1);
    EXPECT_EQ(header_crlf, prefab_bytes());
    EXPECT_EQ("\r\n", append_bytes());
}

TEST(MapText, FreeEntriesAreSkippedWhereverTheyStand)
{
    hp_clear_nodes();
    hp_add_node("// a", 1, 2, 3, "a", "b", 10, 11, 12, 0);
    hp_add_node("// b (freed)", 4, 5, 6, "b", "c", 20, 21, 22, 1);
    hp_add_node("// c", -7, 0, 9, "c", nullptr, 30, 31, 32, 2);
    hp_add_node("// d (freed, last)", 8, 8, 8, "d", nullptr, 40, 41, 42, 0);
    // One gap between used entries and one at the end: a scan that stopped at the first free entry
    // would lose "// c".
    nodes[1].used = 0;
    nodes[3].used = 0;

    // Node a still names "b" as its target although b is free, and c, added with a null target,
    // has no target line.
    const std::string blocks = crlf(
        "// a\n"
        "{\n"
        "\"classname\" \"script_origin\"\n"
        "\"targetname\" \"a\"\n"
        "\"origin\" \"1.0 2.0 3.0\"\n"
        "\"target\" \"b\"\n"
        "\"script_airspeed\" \"10\"\n"
        "\"script_accel\" \"11\"\n"
        "\"script_delay\" \"12\"\n"
        "\"_color\" \"0 1 0\"\n"
        "}\n"
        "// c\n"
        "{\n"
        "\"classname\" \"script_origin\"\n"
        "\"targetname\" \"c\"\n"
        "\"origin\" \"-7.0 0.0 9.0\"\n"
        "\"script_airspeed\" \"30\"\n"
        "\"script_accel\" \"31\"\n"
        "\"script_delay\" \"32\"\n"
        "\"_color\" \"1 0 0\"\n"
        "}\n");
    EXPECT_EQ(header_crlf + blocks, prefab_bytes());
    EXPECT_EQ("\r\n" + blocks, append_bytes());
}

// A full table makes more output than one piece handed to the sink, so line
// breaks meet the piece boundaries somewhere.
TEST(MapText, FullTableEveryLineFeedBecomesCrLfAndNothingElseChanges)
{
    init_hp();
    hp.nodes_circle = 235;  // exactly fills the table
    ASSERT_NE(0, hp_create());
    // With the last entry in use, the loop below can join the text of every entry without asking
    // which are free.
    ASSERT_EQ(1, nodes[HP_MAX_NODES - 1].used);
    std::string texts;
    for (const hp_node &n : nodes)
        texts += n.text;

    std::string prefab = prefab_bytes();
    EXPECT_GT(prefab.size(), 60000u);
    EXPECT_EQ(header_crlf + crlf(texts), prefab);
    EXPECT_EQ("\r\n" + crlf(texts), append_bytes());
}

// Takes pieces while they fit in its budget; refuses the first that does not.
struct budget_sink {
    size_t budget = 0;
    std::string taken;
    int refusals = 0;
    int calls_after_refusal = 0;
};

int take_within_budget(void *context, const char *data, size_t size)
{
    budget_sink *s = static_cast<budget_sink *>(context);
    // Counted before the budget is checked, so the refusing call itself does not count, only calls
    // that come after it.
    if (s->refusals > 0)
        s->calls_after_refusal++;
    // A piece is taken whole or not at all, so what was taken may end well short of the budget.
    if (s->taken.size() + size > s->budget) {
        s->refusals++;
        return 0;
    }
    s->taken.append(data, size);
    return 1;
}

TEST(MapText, ARefusingSinkStopsTheOutput)
{
    init_hp();
    hp.nodes_circle = 235;
    ASSERT_NE(0, hp_create());
    const std::string prefab = prefab_bytes();
    const std::string append = append_bytes();

    struct {
        const char *name;
        int (*emit)(hp_sink_fn, void *);
        const std::string &whole;
        size_t budget;
    } cases[] = {
        {"prefab, no room", hp_emit_prefab, prefab, 0},
        {"prefab, part", hp_emit_prefab, prefab, 20000},
        {"prefab, one byte short", hp_emit_prefab, prefab, prefab.size() - 1},
        {"prefab, exact room", hp_emit_prefab, prefab, prefab.size()},
        {"append, no room", hp_emit_append, append, 0},
        {"append, one byte short", hp_emit_append, append, append.size() - 1},
        {"append, exact room", hp_emit_append, append, append.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        budget_sink sink;
        sink.budget = c.budget;
        // Equal sizes fit: a budget of whole.size() takes everything, one byte less must give
        // exactly one refusal and a result of 0.
        bool fits = c.budget >= c.whole.size();
        EXPECT_EQ(fits ? 1 : 0, c.emit(take_within_budget, &sink));
        EXPECT_EQ(fits ? 0 : 1, sink.refusals);
        EXPECT_EQ(0, sink.calls_after_refusal);
        // Whatever got through before the refusal must be an unchanged beginning of the full
        // output.
        EXPECT_EQ(c.whole.substr(0, sink.taken.size()), sink.taken);
        if (fits) {
            EXPECT_EQ(c.whole, sink.taken);
        }
    }
}

} // namespace
