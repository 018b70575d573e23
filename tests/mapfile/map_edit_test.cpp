/*
 * Checks that a generated path can be recognised in map text and cut out again without touching
 * anything else, and that a path which differs from what the generator writes is refused with a
 * message naming a node. The tests that need a whole path take it from the global node table:
 * init_hp resets the settings, hp_apply_field_text changes some, and hp_create then fills the
 * table, in that order. The node text is appended to a map as it is, or split into pieces, altered
 * and rendered as a new map. That text goes through the reader and the finder, whose path_removal
 * drives map_without, and the result is compared with the map as it was without the path. The
 * minimap corner tests use the same reader but no node table.
 */
#include "mapfile/map_edit.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace {

// The pairs of the returned entities are views into text, so the string has to outlive them. A
// temporary passed within the same full expression as the use is fine; storing the result of a
// call on a temporary is not.
std::vector<map_entity> read_entities(const std::string &text)
{
    std::vector<map_entity> entities;
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(1, map_read(text.data(), text.size(), &entities, &error)) << error;
    return entities;
}

// What an append of the current node table adds to a map.
std::string path_text()
{
    // The line break in front ends a last line that has none. Removal has to take it out as well:
    // a map ending in a bare "}" must come back without a line break after it.
    std::string s = "\n";
    for (const hp_node &n : nodes)
        if (n.used == 1)
            s += n.text;
    // The appended part is CR LF whatever the map uses, so an LF map with a path has mixed line
    // ends, and the finder must cope with both in one text.
    return crlf(s);
}

TEST(MapEdit, PathNodeNames)
{
    // The match is on the whole name and on case. A circle number is needed, with no sign and no
    // leading zero, so 1 and 250 pass while "01", "-1" and a bare "heli_path_circle" do not. The
    // crash node exists only as number 1, and there is no east approach.
    const struct { const char *name; bool ours; } cases[] = {
        {"heli_start", true}, {"heli_leave", true}, {"heli_loop_start", true}, {"heli_dest", true},
        {"heli_path_approach_center", true}, {"heli_crash_start", true}, {"heli_path_crash1", true},
        {"heli_path_circle1", true}, {"heli_path_circle250", true}, {"heli_path_approach_west12", true},
        {"heli_startle", false}, {"heli_pad_light", false}, {"heli_path_circle", false},
        {"heli_path_circle01", false}, {"heli_path_circle-1", false}, {"heli_path_crash2", false},
        {"Heli_start", false}, {"heli_path_approach_east1", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.ours, is_path_node_name(c.name)) << c.name;
}

std::string corner(const char *origin)
{
    return std::string("{\n\"classname\" \"script_origin\"\n\"origin\" \"") + origin +
           "\"\n\"targetname\" \"minimap_corner\"\n}\n";
}

TEST(MapEdit, MinimapCorners)
{
    // Has the right targetname but the wrong classname, so it must not count as a corner. Placed
    // between two real ones, it also must not disturb their order.
    const std::string other = "{\n\"classname\" \"script_model\"\n\"targetname\" \"minimap_corner\"\n"
                              "\"origin\" \"5 5 5\"\n}\n";
    // The four numbers are x and y of the first corner, then x and y of the second, in file order;
    // the height is dropped. Fractions are cut toward zero: -1416.5 gives -1416 and -2000.75 gives
    // -2000. The range check applies after the cut, so -2147483648.5 is still accepted as INT_MIN.
    const struct { const char *name; std::string text; int found; int32_t c[4]; } cases[] = {
        {"two", corner("-1416.5 2616.25 136.0") + other + corner("3000 -2000.75 0"), 2, {-1416, 2616, 3000, -2000}},
        {"one", corner("1 2 3"), 1, {}},
        {"none", other, 0, {}},
        {"three", corner("1 2 3") + corner("4 5 6") + corner("7 8 9"), 3, {}},
        {"fractions toward zero", corner("-0.9 0.9 0") + corner("-2147483648.5 2147483647.9 0"), 2,
         {0, 0, INT_MIN, INT_MAX}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t corners[4] = {};
        std::string error;
        EXPECT_EQ(c.found, map_corners(read_entities(c.text), corners, &error));
        // The coordinates mean something only with exactly two corners; for other counts just the
        // returned number is checked.
        if (c.found == 2) {
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(c.c[i], corners[i]) << i;
        }
    }
}

TEST(MapEdit, UnusableCornerOriginIsAnError)
{
    // In turn: no numbers, too few, no digits, a value above INT_MAX (2147483647), and one too
    // large even for a double. The first corner is good in each case, so one bad origin is enough
    // to make the result -1 instead of a count.
    for (const char *origin : {"", "1 2", "a b c", "3000000000 0 0", "1e400 0 0"}) {
        int32_t corners[4];
        std::string error;
        EXPECT_EQ(-1, map_corners(read_entities(corner("0 0 0") + corner(origin)), corners, &error)) << origin;
        EXPECT_NE(std::string::npos, error.find("line 6")) << error;
    }
}

// Maps of every shape the reader meets, without a path.
const char *const edit_shapes[] = {
    "",
    "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n",
    "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n",
    "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}",
    "iwmap 4\r\n{\r\n\"classname\" \"worldspawn\"\r\n// brush 0\r\n{\r\n ( 0 0 0 )\r\n}\r\n}",
    "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n\n\n",
};

TEST(MapEdit, RemovingTheAppendedPathGivesTheMapBack)
{
    for (const char *shape : edit_shapes)
        for (const char *circle : {"8", "2", "30"}) {
            SCOPED_TRACE(std::string("map ") + shape + ", circle " + circle);
            // The settings and the table are global, so without this reset a pass would start from
            // what the last one left.
            init_hp();
            ASSERT_EQ(1, hp_apply_field_text(hp_field::nodes_circle, circle));
            ASSERT_NE(0, hp_create());
            std::string text = shape + path_text();
            path_removal removal;
            std::string error;
            ASSERT_EQ(1, map_find_path(text, read_entities(text), &removal, &error)) << error;
            // Counted from the table and not from the text, so the number of entities removed is
            // checked against what the generator made.
            int used = 0;
            for (const hp_node &n : nodes)
                used += n.used == 1;
            EXPECT_EQ((size_t)used, removal.entities);
            // Byte for byte, including how the map ended: the shape with three line breaks at its
            // end must keep all of them, and the empty map must come back empty.
            EXPECT_EQ(shape, map_without(text, removal));
        }
}

// What map_scan's one-entity-at-a-time finder (the replace's) makes of the
// text; map_find_path must agree.
int find_streamed(const std::string &text, path_removal *removal, std::string *error)
{
    // The finder is a visitor: map_scan hands it the entities one by one, and finish then judges
    // the path as a whole. It cannot be judged earlier, as a missing or surplus node shows only
    // once the last entity is seen.
    map_path_finder finder;
    std::string problem;
    EXPECT_EQ(1, map_scan(text.data(), text.size(), finder, &problem)) << problem;
    int found = finder.finish(text.data(), text.size(), removal, error);
    path_removal listed;
    std::string listed_error;
    EXPECT_EQ(found, map_find_path(text, read_entities(text), &listed, &listed_error));
    // Compared with a string that starts empty, so callers must pass an empty error too.
    EXPECT_EQ(*error, listed_error);
    EXPECT_EQ(removal->ranges, listed.ranges);
    return found;
}

// One entity of a map as text, its "//" line apart.
struct piece {
    std::string comment;             // "" when none
    std::vector<std::string> lines;  // between "{" and "}", without line breaks
    bool path;                       // a node the replace must take out
};

// The generator's nodes, one piece each, in table order.
std::vector<piece> generated_pieces()
{
    std::vector<piece> pieces;
    for (const hp_node &n : nodes) {
        if (n.used != 1)
            continue;
        // Marked as path here; editor_saved uses the mark to tell these from the user's entities.
        piece p{"", {}, true};
        std::string text = n.text;
        size_t at = 0;
        while (at < text.size()) {
            // Relies on the node's text ending in a line break. With an open last line, end would
            // be npos and at would wrap round to 0.
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            at = end + 1;
            // The comment is kept apart so that it can be renumbered or dropped while the pairs
            // are reordered. The braces are left out since render writes them again.
            if (line.compare(0, 2, "//") == 0)
                p.comment = line;
            else if (line != "{" && line != "}")
                p.lines.push_back(line);
        }
        pieces.push_back(p);
    }
    return pieces;
}

std::string render(const std::vector<piece> &pieces, const char *line_break)
{
    std::string out;
    for (const piece &p : pieces) {
        // An empty comment gives no line at all, not a blank one.
        if (!p.comment.empty())
            out += p.comment + line_break;
        out += std::string("{") + line_break;
        for (const std::string &line : p.lines)
            out += line + line_break;
        out += std::string("}") + line_break;
    }
    return out;
}

// The pieces' text as the level editor writes them back, and what the
// text is without the path.
struct saved_map {
    std::string text, without_path;
};

// Between them the two ways cover both line ends, two kinds of key order, and path nodes with
// renumbered comments or none, so the finder cannot lean on the generator's own layout.
enum resave { KEYS_REVERSED_LF, KEYS_ROTATED_CRLF_COMMENTS_DROPPED };

saved_map editor_saved(std::vector<piece> path, resave how)
{
    const char *line_break = how == KEYS_REVERSED_LF ? "\n" : "\r\n";
    const piece world{"// entity 0", {"\"classname\" \"worldspawn\""}, false};
    const piece light{"", {"\"classname\" \"script_model\"", "\"targetname\" \"heli_pad_light\""}, false};
    // Starts with a real node name, "heli_start", but is longer; it must survive the removal.
    const piece near_name{"", {"\"classname\" \"script_origin\"", "\"targetname\" \"heli_startle\""}, false};
    std::vector<piece> all{world};
    for (size_t i = 0; i < path.size(); i++) {
        if (i == path.size() / 2)
            all.push_back(light);  // the user's entity amid the path
        // The path is thus split in two by the user's entity, and the removal needs more than one
        // range.
        all.push_back(path[i]);
    }
    all.push_back(near_name);
    for (size_t i = 0; i < all.size(); i++) {
        piece &p = all[i];
        if (how == KEYS_REVERSED_LF) {
            std::reverse(p.lines.begin(), p.lines.end());
            // Numbers run over all entities, the user's too, as i counts the whole list.
            p.comment = "// entity " + std::to_string(i);
        } else {
            // The shift grows with the position, so neighbouring nodes start with different keys:
            // with four pairs, entity 1 starts at its second pair and entity 4 at its first again.
            // The modulo needs at least one pair in each piece.
            std::rotate(p.lines.begin(), p.lines.begin() + (i % p.lines.size()), p.lines.end());
            if (p.path)
                p.comment.clear();
        }
    }
    // Copied after the changes above, so the expected text has the same key order and comment
    // numbers as the full map. The numbers keep their gaps where the path was, because removal
    // does not renumber what stays.
    std::vector<piece> others;
    for (const piece &p : all)
        if (!p.path)
            others.push_back(p);
    std::string head = std::string("iwmap 4") + line_break;
    return saved_map{head + render(all, line_break), head + render(others, line_break)};
}

// Settings that shape the path differently: the fewest nodes, the defaults,
// odd counts, and a table filled to its last entry by either count.
const struct settings_row {
    const char *name;
    // Applied in the order listed, which matters where one setting limits another.
    std::vector<std::pair<hp_field, const char *>> changes;
} settings_rows[] = {
    {"fewest nodes", {{hp_field::nodes_circle, "2"}, {hp_field::nodes_approach, "3"}}},
    {"defaults", {}},
    {"odd counts, corners and height",
     {{hp_field::nodes_circle, "7"}, {hp_field::nodes_approach, "4"}, {hp_field::x1, "-300"},
      {hp_field::y2, "5000"}, {hp_field::zmax, "64"}, {hp_field::xradius_expand, "-5000"}}},
    // The approach count first: 241 circle nodes fit only with 3 approach nodes.
    {"table full of circle nodes", {{hp_field::nodes_approach, "3"}, {hp_field::nodes_circle, "241"}}},
    {"table full of approach nodes", {{hp_field::nodes_circle, "4"}, {hp_field::nodes_approach, "82"}}},
};

void build(const settings_row &row)
{
    // Gives the default settings, which is why the "defaults" row needs no changes.
    init_hp();
    for (const auto &c : row.changes)
        ASSERT_EQ(1, hp_apply_field_text(c.first, c.second)) << hp_field_name(c.first);
    ASSERT_NE(0, hp_create());
}

TEST(MapEdit, GeneratedPathsAreFoundAfterTheEditorSavedThemAgain)
{
    for (const settings_row &row : settings_rows)
        for (resave how : {KEYS_REVERSED_LF, KEYS_ROTATED_CRLF_COMMENTS_DROPPED}) {
            SCOPED_TRACE(std::string(row.name) + (how == KEYS_REVERSED_LF ? ", LF" : ", CR LF"));
            build(row);
            const std::vector<piece> path = generated_pieces();
            // Both full rows reach the same size: going from 3 to 82 approach nodes adds 79 to
            // each of three chains, 237 in all, which is what going from 241 to 4 circle nodes
            // takes away.
            if (std::string(row.name).compare(0, 10, "table full") == 0) {
                EXPECT_EQ((size_t)HP_MAX_NODES, path.size());
            }
            const saved_map map = editor_saved(path, how);
            path_removal removal;
            std::string error;
            ASSERT_EQ(1, find_streamed(map.text, &removal, &error)) << error;
            EXPECT_EQ(path.size(), removal.entities);
            EXPECT_EQ(map.without_path, map_without(map.text, removal));
        }
}

// The line of the "{" that opens the entity named name (the nth of that
// name, from 0), counted from 1.
size_t entity_line(const std::string &text, const std::string &name, int nth)
{
    size_t at = 0;
    for (int i = 0; i <= nth; i++) {
        // The closing quote and line break keep "heli_path_circle1" from matching
        // "heli_path_circle10", and limit this to LF text. Starting at at + 1 moves past the
        // previous match, so each round finds the next entity of that name.
        at = text.find("\"targetname\" \"" + name + "\"\n", at + 1);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no " << name;
            return 0;
        }
    }
    size_t open = text.rfind("\n{\n", at) + 1;
    return (size_t)std::count(text.begin(), text.begin() + open, '\n') + 1;
}

// What is left of a path when the user deleted most of it (or built one
// with its names): once taken out as ours, now left alone. The generator
// always writes every node of its path, so a remnant of one is not known to
// be its work; it may hold the user's own changes, and a replace would
// destroy them (with --no-backup for good).
TEST(MapEdit, TwoNodesLeftOfAPathAreLeftAlone)
{
    // Comment lines renumbered, keys in another order, another entity after.
    std::string text =
        "iwmap 4\n// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n"
        "// entity 1\n{\n\"origin\" \"0 0 1050\"\n\"targetname\" \"heli_loop_start\"\n\"target\" \"heli_path_circle1\"\n"
        "\"classname\" \"script_origin\"\n}\n"
        "// entity 2\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_path_circle1\"\n}\n"
        "// entity 3\n{\n\"classname\" \"script_model\"\n\"targetname\" \"heli_pad_light\"\n}\n"
        "// entity 4\n{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_startle\"\n}\n";
    path_removal removal;
    std::string error;
    EXPECT_EQ(0, map_find_path(text, read_entities(text), &removal, &error));
    EXPECT_EQ("the path has \"heli_loop_start\" on line 7 but no \"heli_path_approach_center\"", error);
    EXPECT_EQ(0u, removal.entities);
}

// Entities the generator's names, but not the shape of a path it writes:
// each is left alone, and the message names a node of it.
TEST(MapEdit, NearMissesOfAGeneratedPathAreRefused)
{
    using pieces = std::vector<piece>;
    // nth goes down only on a matching line, because && skips it otherwise: with nth 1 the first
    // match is passed over and the second returned. The reference points into p and does not
    // survive an erase or push_back.
    auto named = [](pieces &p, const std::string &name, int nth = 0) -> piece & {
        for (piece &e : p)
            for (const std::string &line : e.lines)
                if (line == "\"targetname\" \"" + name + "\"" && nth-- == 0)
                    return e;
        ADD_FAILURE() << "no " << name;
        return p.front();
    };
    // Links to the dropped node are left as they are, so its predecessor still leads to a name
    // that is gone.
    auto drop = [&](pieces &p, const std::string &name, int nth = 0) {
        piece *e = &named(p, name, nth);
        p.erase(p.begin() + (e - p.data()));
    };
    // Sets the target ("" takes it away).
    auto lead = [](piece &e, const std::string &target) {
        auto &lines = e.lines;
        // The nine characters compared include the closing quote and the space, so the
        // "targetname" line stays.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.compare(0, 9, "\"target\" ") == 0; }),
                    lines.end());
        if (!target.empty())
            lines.push_back("\"target\" \"" + target + "\"");
    };
    auto node = [](const std::string &name, const std::string &target) {
        piece p{"// by hand", {"\"classname\" \"script_origin\"", "\"targetname\" \"" + name + "\""}, true};
        if (!target.empty())
            p.lines.push_back("\"target\" \"" + target + "\"");
        return p;
    };
    // error's "@" stands for the line of the entity named at (its nth of
    // that name).
    struct row {
        const char *name;
        // Edits a copy of the whole path, so rows do not affect each other.
        std::function<void(pieces &)> change;
        const char *at;
        int nth;
        std::string error;
    };
    // The highest number present sets how many circle nodes are expected. With circle3 gone,
    // circle8 is the witness that it should exist; with a circle9 added, circle8 is the node at
    // fault, since it should now lead to circle9 and not close the circle.
    const row rows[] = {
        // Nodes missing.
        {"a circle node missing", [&](pieces &p) { drop(p, "heli_path_circle3"); },
         "heli_path_circle8", 0,
         "the path has \"heli_path_circle8\" on line @ but no \"heli_path_circle3\""},
        {"the loop start missing", [&](pieces &p) { drop(p, "heli_loop_start"); },
         "heli_path_circle1", 0,
         "the path has \"heli_path_circle1\" on line @ but no \"heli_loop_start\""},
        {"a middle approach node missing", [&](pieces &p) { drop(p, "heli_path_approach_west2"); },
         "heli_path_approach_west3", 0,
         "the path has \"heli_path_approach_west3\" on line @ but no \"heli_path_approach_west2\""},
        {"one approach chain shorter", [&](pieces &p) {
             // The shortened chain still links up to the centre, so only its length gives it away:
             // north reaches 3, so south must as well.
             drop(p, "heli_path_approach_south3");
             lead(named(p, "heli_path_approach_south2"), "heli_path_approach_center");
         },
         "heli_path_approach_north3", 0,
         "the path has \"heli_path_approach_north3\" on line @ but no \"heli_path_approach_south3\""},
        {"one circle node left", [&](pieces &p) {
             // Leaves a circle of one node that leads to itself, with the loop start leading there
             // too. The links are consistent, but a path has at least two circle nodes.
             for (int i = 2; i <= 8; i++)
                 drop(p, "heli_path_circle" + std::to_string(i));
             lead(named(p, "heli_path_circle1"), "heli_path_circle1");
             lead(named(p, "heli_loop_start"), "heli_path_circle1");
         },
         "heli_path_circle1", 0,
         "the path has \"heli_path_circle1\" on line @ but no \"heli_path_circle2\""},
        {"a heli_start missing", [&](pieces &p) { drop(p, "heli_start", 1); },
         "heli_start", 0,
         "there are 2 \"heli_start\" nodes (the first on line @); this tool's path has 3"},
        // Nodes too many.
        {"an extra heli_leave", [&](pieces &p) { p.push_back(node("heli_leave", "")); },
         "heli_leave", 0,
         "there are 5 \"heli_leave\" nodes (the first on line @); this tool's path has 4"},
        {"an extra circle node", [&](pieces &p) { p.push_back(node("heli_path_circle9", "heli_path_circle1")); },
         "heli_path_circle8", 0,
         "the path node \"heli_path_circle8\" on line @ leads to \"heli_path_circle1\", where this tool's path "
         "leads to \"heli_path_circle9\""},
        {"a circle node twice", [&](pieces &p) { p.push_back(node("heli_path_circle4", "heli_path_circle5")); },
         "heli_path_circle4", 0,
         "there are 2 \"heli_path_circle4\" nodes (the first on line @); this tool's path has 1"},
        {"a second heli_dest", [&](pieces &p) { p.push_back(node("heli_dest", "heli_path_approach_center")); },
         "heli_dest", 0,
         "there are 2 \"heli_dest\" nodes (the first on line @); this tool's path has 1"},
        // Links changed.
        {"a circle link skips a node", [&](pieces &p) { lead(named(p, "heli_path_circle5"), "heli_path_circle7"); },
         "heli_path_circle5", 0,
         "the path node \"heli_path_circle5\" on line @ leads to \"heli_path_circle7\", where this tool's path "
         "leads to \"heli_path_circle6\""},
        {"the circle left open", [&](pieces &p) { lead(named(p, "heli_path_circle8"), ""); },
         "heli_path_circle8", 0,
         "the path node \"heli_path_circle8\" on line @ leads nowhere, where this tool's path leads to "
         "\"heli_path_circle1\""},
        {"the loop start leads to the first circle node",
         [&](pieces &p) { lead(named(p, "heli_loop_start"), "heli_path_circle1"); },
         "heli_loop_start", 0,
         "the path node \"heli_loop_start\" on line @ leads to \"heli_path_circle1\", where this tool's path "
         "leads to \"heli_path_circle8\""},
        {"a leave node leads on", [&](pieces &p) { lead(named(p, "heli_leave", 2), "heli_path_approach_center"); },
         "heli_leave", 2,
         "the path node \"heli_leave\" on line @ leads to \"heli_path_approach_center\", where this tool's "
         "path ends"},
        {"two starts on one chain", [&](pieces &p) { lead(named(p, "heli_start", 2), "heli_path_approach_north1"); },
         "heli_start", 2,
         "the path node \"heli_start\" on line @ leads to \"heli_path_approach_north1\", where this tool's "
         "path leads its three \"heli_start\" nodes to \"heli_path_approach_north1\", "
         "\"heli_path_approach_south1\" and \"heli_path_approach_west1\", one each"},
        {"an approach chain skips the centre",
         [&](pieces &p) { lead(named(p, "heli_path_approach_north3"), "heli_dest"); },
         "heli_path_approach_north3", 0,
         "the path node \"heli_path_approach_north3\" on line @ leads to \"heli_dest\", where this tool's path "
         "leads to \"heli_path_approach_center\""},
        // Not point entities of the generator's class.
        {"a brush on heli_dest", [&](pieces &p) {
             // Added after the pairs, so entity_line still finds the entity's own "{" when it
             // looks back from the targetname.
             piece &dest = named(p, "heli_dest");
             dest.lines.insert(dest.lines.end(), {"{", " ( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) caulk 64 64 0 0 0 0", "}"});
         },
         "heli_dest", 0,
         "the path node \"heli_dest\" on line @ holds a brush or patch, where this tool writes a "
         "\"script_origin\" point entity"},
        {"a patch on a leave node", [&](pieces &p) {
             piece &leave = named(p, "heli_leave", 3);
             leave.lines.insert(leave.lines.end(), {"{", "mesh", "{", "concrete", "(", "v 0 0 0 t 0 0 0 0", ")",
                                                    "}", "}"});
         },
         "heli_leave", 3,
         "the path node \"heli_leave\" on line @ holds a brush or patch, where this tool writes a "
         "\"script_origin\" point entity"},
        {"heli_start as a model", [&](pieces &p) {
             // Relies on the generator writing the classname as the first pair.
             named(p, "heli_start").lines[0] = "\"classname\" \"script_model\"";
         },
         "heli_start", 0,
         "the path node \"heli_start\" on line @ is not a \"script_origin\", where this tool writes a "
         "\"script_origin\" point entity"},
        // Made by hand from scratch.
        {"a lone heli_start", [&](pieces &p) { p = {node("heli_start", "")}; },
         "heli_start", 0,
         "the path has \"heli_start\" on line @ but no \"heli_loop_start\""},
        {"four nodes linked among themselves", [&](pieces &p) {
             // The links are sound and stay within the path's names, yet that is not enough. A
             // single heli_start is also the wrong count, but a missing node is reported before a
             // wrong count.
             p = {node("heli_start", "heli_path_approach_north1"),
                  node("heli_path_approach_north1", "heli_path_approach_center"),
                  node("heli_path_approach_center", ""), node("heli_dest", "heli_path_approach_center")};
         },
         "heli_start", 0,
         "the path has \"heli_start\" on line @ but no \"heli_loop_start\""},
        {"a heli_dest holding a brush, alone", [&](pieces &p) {
             // Nearly all other nodes are missing here too, so this row fixes the order of the
             // checks: what a node is made of comes before which nodes exist.
             p = {node("heli_dest", "")};
             p[0].lines.insert(p[0].lines.end(), {"{", " ( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) caulk 64 64 0 0 0 0", "}"});
         },
         "heli_dest", 0,
         "the path node \"heli_dest\" on line @ holds a brush or patch, where this tool writes a \"script_origin\" "
         "point entity"},
    };
    init_hp();
    // Gives three numbered nodes in each approach chain, so that there is a middle one to drop.
    // The circle keeps its default of eight, the number the rows count on.
    ASSERT_EQ(1, hp_apply_field_text(hp_field::nodes_approach, "5"));
    ASSERT_NE(0, hp_create());
    const pieces whole = generated_pieces();
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pieces path = whole;
        r.change(path);
        const std::string text = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n" + render(path, "\n");
        std::string expected = r.error;
        // The line is worked out from the changed text, since dropping or adding pieces moves the
        // entities after them. Every row's error must hold an "@", or replace would throw.
        expected.replace(expected.find('@'), 1, std::to_string(entity_line(text, r.at, r.nth)));
        path_removal removal;
        std::string error;
        EXPECT_EQ(0, find_streamed(text, &removal, &error));
        EXPECT_EQ(expected, error);
        EXPECT_EQ(0u, removal.entities);
        // A refusal must leave nothing to cut, so that a caller using the removal anyway would not
        // change the map.
        EXPECT_TRUE(removal.ranges.empty());
    }
}

TEST(MapEdit, HandPlacedPathIsRefused)
{
    // A link across the border of the path, in either direction, ties a node to an entity of the
    // user's. The message has to name the node and not "my_node".
    const struct { const char *name; std::string text; const char *named; } cases[] = {
        {"leads to another name",
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_start\"\n\"target\" \"my_node\"\n}\n"
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"my_node\"\n}\n",
         "\"heli_start\""},
        {"led to from another name",
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"heli_dest\"\n}\n"
         "{\n\"classname\" \"script_origin\"\n\"targetname\" \"my_node\"\n\"target\" \"heli_dest\"\n}\n",
         "\"heli_dest\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        path_removal removal;
        std::string error;
        EXPECT_EQ(0, map_find_path(c.text, read_entities(c.text), &removal, &error));
        EXPECT_NE(std::string::npos, error.find(c.named)) << error;
    }
}

TEST(MapEdit, MapWithoutPathRemovesNothing)
{
    std::string text = edit_shapes[1];
    path_removal removal;
    std::string error;
    // No path at all is a success with an empty removal, unlike the 0 for a path that is refused.
    ASSERT_EQ(1, map_find_path(text, read_entities(text), &removal, &error));
    EXPECT_EQ(0u, removal.entities);
    EXPECT_EQ(text, map_without(text, removal));
}

} // namespace
