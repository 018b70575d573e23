/*
 * Checks the way back from nodes to settings: hp_recover_settings gets nodes as a map holds them
 * and must find settings that write them again. The tests put settings into the global hp, let
 * hp_create fill the global nodes table, turn that table into hp_read_node values with read_back,
 * and recover from those. hp and nodes are shared state, so each case sets hp and builds the table
 * before reading it. Three things are covered: the round trip, the choice made where several
 * settings fit, and the refusals with their exact messages.
 */
#include "path/recover.h"

#include "common/node_keys.h"
#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The used entries' texts: what print writes, comments and order included.
std::vector<std::string> table_texts()
{
    std::vector<std::string> texts;
    for (const hp_node &n : nodes)
        if (n.used == 1)
            texts.push_back(n.text);
    return texts;
}

// The nodes of the table as a map holds them, read back from the entity
// texts, each node's keys turned round by its index (the level editor's
// order is its own).
std::vector<hp_read_node> read_back()
{
    std::vector<hp_read_node> found;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        if (nodes[i].used != 1)
            continue;
        hp_read_node r = node_as_read(nodes[i], "path.map line " + std::to_string(12 * i + 2));
        // Entry 0 keeps its key order and entry 1 starts with its second key. The modulo keeps the
        // rotation point inside the list, which must not be empty.
        std::rotate(r.keys.begin(), r.keys.begin() + (long)(i % r.keys.size()), r.keys.end());
        found.push_back(r);
    }
    return found;
}

// The defaults, the extremes and a few random settings (200 more run
// through map text in the level tests): the settings read back from the
// nodes build every entry again byte for byte, each is a value the form
// takes, and hp and the table are left as they were.
TEST(Recover, SettingsReadBackRebuildTheSameNodes)
{
    for (int row = 0; row < ROUND_TRIP_EXTREMES + 20; row++) {
        const hp_settings original = round_trip_settings(row);
        SCOPED_TRACE("row " + std::to_string(row) + ": " + settings_line(original));
        hp = original;
        ASSERT_NE(0, hp_create());
        // Both copies are taken before recovery runs: the texts to compare the table with
        // afterwards, the nodes as input.
        const std::vector<std::string> written = table_texts();
        const std::vector<hp_read_node> found = read_back();

        hp_settings recovered;
        std::string why;
        ASSERT_EQ(1, hp_recover_settings(found, &recovered, &why)) << why;
        // The bytes can be compared because hp_settings is nothing but int32_t fields, without
        // padding.
        EXPECT_EQ(0, std::memcmp(&hp, &original, sizeof hp)) << "hp changed";
        // This has to come before the second hp_create below, which fills the table anew.
        EXPECT_EQ(written, table_texts()) << "the table changed";

        for (const hp_field_info &f : hp_fields) {
            const std::string text = std::to_string(recovered.*f.member);
            // Node counts are judged against the other count in hp, which still holds the original
            // settings at this point.
            EXPECT_EQ(HP_TEXT_OK, hp_judge_field_text(f.field, text.c_str(), nullptr)) << f.name << " " << text;
        }
        hp = recovered;
        ASSERT_NE(0, hp_create());
        // Recovered values may differ from the original ones, as several settings can write the
        // same nodes; it is the node texts that must be equal.
        EXPECT_EQ(written, table_texts()) << "recovered: " << settings_line(recovered);
    }
}

// Where several settings write the same nodes, the documented one.
TEST(Recover, TheSameNodesGiveTheStableChoice)
{
    auto with = [](std::initializer_list<std::pair<hp_field, int32_t>> changes) {
        // Each row names just the fields that differ from the defaults.
        hp_settings s = hp_defaults();
        for (const auto &c : changes)
            *hp_field_ref(&s, c.first) = c.second;
        return s;
    };
    // The height rows keep the sum of zmax and zoffset: 500 + 700 becomes 200 + 1000, and 300 +
    // 400 becomes 0 + 700. In the widened row, half the width plus the expansion stays 600 when
    // halves are rounded down: 1001 / 2 + 100 is 500 + 100, and 1002 / 2 + 99 is 501 + 99.
    const struct {
        const char *name;
        hp_settings written, expected;
    } rows[] = {
        {"corners in the other order", with({{hp_field::x1, -1000}, {hp_field::y1, -1000}, {hp_field::x2, 1000}, {hp_field::y2, 1000}}),
         hp_defaults()},
        {"height as zmax and zoffset 1000", with({{hp_field::zmax, 500}, {hp_field::zoffset, 700}}),
         with({{hp_field::zmax, 200}, {hp_field::zoffset, 1000}})},
        {"a height below 1000 all in zoffset", with({{hp_field::zmax, 300}, {hp_field::zoffset, 400}}),
         with({{hp_field::zmax, 0}, {hp_field::zoffset, 700}})},
        {"an odd width widened by one where an expansion allows",
         with({{hp_field::x1, 0}, {hp_field::x2, 1001}, {hp_field::xradius_expand, 100}}),
         with({{hp_field::x1, 1001}, {hp_field::x2, -1}, {hp_field::xradius_expand, 99}})},
        {"an odd width kept under a contraction",
         with({{hp_field::x1, 0}, {hp_field::x2, 1001}, {hp_field::xradius_expand, -100}}),
         with({{hp_field::x1, 1001}, {hp_field::x2, 0}, {hp_field::xradius_expand, -100}})},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        hp = r.written;
        ASSERT_NE(0, hp_create());
        hp_settings recovered;
        std::string why;
        ASSERT_EQ(1, hp_recover_settings(read_back(), &recovered, &why)) << why;
        // Compared as text, so a failure prints both sets of settings in readable form.
        EXPECT_EQ(settings_line(r.expected), settings_line(recovered));
    }
}

void set_key(hp_read_node *n, const char *key, const char *value)
{
    // The key is searched for by name because read_back rotates the order. A node without the key
    // is left as it is; nothing is added.
    for (auto &k : n->keys)
        if (k.first == key)
            k.second = value;
}

// A path whose names and links are this tool's but whose nodes no
// settings write: each refusal names the node and what differs, and the
// settings given stay as they were.
TEST(Recover, NodesNoSettingsWriteAreRefused)
{
    const struct {
        const char *name;
        void (*change)(std::vector<hp_read_node> &found);
        const char *why;
    } rows[] = {
        {"a loop node moved one unit",
         [](std::vector<hp_read_node> &f) { f[2].origin[1] += 1; },
         "no corners and radius expand write every node where it lies in y: the likeliest (y1 1000, y2 -1000, y "
         "radius expand -100) put \"heli_path_circle3\" (path.map line 26) at y 636, where it lies at 637"},
        {"a start moved off its line",
         [](std::vector<hp_read_node> &f) { f[11].origin[0] = 5; },
         "no corners and radius expand write every node where it lies in x: the likeliest (x1 1000, x2 -1000, x "
         "radius expand -100) put \"heli_start\" (path.map line 134) at x 0, where it lies at 5"},
        {"a key the tool does not write",
         [](std::vector<hp_read_node> &f) { f[4].keys.push_back({"angles", "0 90 0"}); },
         "\"heli_path_circle5\" (path.map line 50) holds the key \"angles\", which this tool does not write"},
        {"a delay missing",
         [](std::vector<hp_read_node> &f) {
             // Removed by name, not by position, so the row does not depend on the order of the
             // keys.
             auto &k = f[0].keys;
             k.erase(std::remove_if(k.begin(), k.end(), [](const auto &p) { return p.first == "script_delay"; }),
                     k.end());
         },
         "\"heli_path_circle1\" (path.map line 2) has no \"script_delay\""},
        {"one loop node faster than the first",
         [](std::vector<hp_read_node> &f) { set_key(&f[5], "script_airspeed", "41"); },
         "\"heli_path_circle6\" (path.map line 62) has \"script_airspeed\" \"41\", where the settings that write "
         "the other nodes give \"script_airspeed\" \"40\""},
        {"a speed written with a leading zero",
         [](std::vector<hp_read_node> &f) { set_key(&f[9], "script_accel", "020"); },
         "\"heli_path_approach_center\" (path.map line 110) has \"script_accel\" \"020\", where the settings that "
         "write the other nodes give \"script_accel\" \"20\""},
        {"a speed the form does not take",
         [](std::vector<hp_read_node> &f) { set_key(&f[23], "script_airspeed", "-60"); },
         "\"heli_crash_start\" (path.map line 278) has \"script_airspeed\" \"-60\", which \"airspeed crash\" does "
         "not take: it must be a whole number from 0 to 2147483647 in at most 10 characters"},
        {"half a unit off",
         [](std::vector<hp_read_node> &f) { f[24].origin[2] += 0.5; },
         "\"heli_path_crash1\" (path.map line 290) lies at 1100 1100 1000.5, where this tool writes whole units"},
        {"leave nodes in another order",
         [](std::vector<hp_read_node> &f) { std::swap(f[25], f[27]); },
         "no corners and radius expand write every node where it lies in x: the likeliest (x1 1000, x2 -1000, x "
         "radius expand -100) put the north east leave node \"heli_leave\" (path.map line 326) at x 1000, where "
         "it lies at -1000"},
        {"a second loop start",
         [](std::vector<hp_read_node> &f) { f.push_back(f[8]); },
         "there are two nodes named \"heli_loop_start\": path.map line 98 and path.map line 98"},
        {"the centre below the ground",
         [](std::vector<hp_read_node> &f) {
             // The whole path is shifted so that its shape stays intact and just the height is
             // wrong: the approach centre goes from 1000 to -100.
             for (auto &n : f)
                 n.origin[2] -= 1100;
         },
         "\"heli_path_approach_center\" (path.map line 110) lies at height -100, below any the settings give (z "
         "max and z offset are at least 0)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // The messages quote default coordinates and speeds, so each row must start from the
        // defaults.
        init_hp();
        ASSERT_NE(0, hp_create());
        const std::vector<std::string> written = table_texts();
        std::vector<hp_read_node> found = read_back();
        r.change(found);
        // recovered is filled beforehand, so that a refusal which wrote even part of a result
        // would show in the comparison below.
        hp_settings untouched = round_trip_settings(4), recovered = untouched;
        std::string why;
        EXPECT_EQ(0, hp_recover_settings(found, &recovered, &why));
        // The full text is compared: rewording a message, or changing which fault is reported
        // first, means changing the rows above.
        EXPECT_EQ(r.why, why);
        EXPECT_EQ(settings_line(untouched), settings_line(recovered));
        EXPECT_EQ(written, table_texts()) << "the table changed";
    }
}

} // namespace
