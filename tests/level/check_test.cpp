/*
 * Feeds small helicopter paths to the level check and compares what comes back as text, so that a
 * missing, extra or reworded finding fails a test. Entity lists come from the path generator's
 * node table or from one hand-made path that the table rows then damage. They go straight to
 * check_path, check_roles or current_path_of, while the last tests write map files and run the
 * whole of check_level on them. The generator works on the globals hp and nodes: init_hp comes
 * first, then the settings, then hp_create, and only then can the table be read out. Expected
 * texts quote line numbers, so the order and length of the sample paths are part of what is
 * tested.
 */
#include "level/check.h"
#include "level/game_walk.h"

#include "common/test_support.h"
#include "level/level.h"
#include "level/level_view.h"
#include "io/file_ops.h"
#include "level_text.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The node table as level entities of one file, a node's line its index + 1.
std::vector<check_entity> table_entities(const std::string &file)
{
    std::vector<check_entity> out;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        const hp_node &n = nodes[i];
        if (n.used != 1)
            continue;
        check_entity e;
        e.classname = "script_origin";
        e.targetname = n.targetname;
        e.target = n.target;
        e.has_origin = true;
        e.x = n.x, e.y = n.y, e.z = n.z;
        e.file = file;
        e.line = (size_t)i + 1;
        out.push_back(e);
    }
    return out;
}

// Joins the findings into one text, each closed by a newline, and gives "" for none. Comparing
// with "" thus asks for a clean path and prints whatever was found when it is not.
std::string all(const std::vector<check_finding> &findings)
{
    std::string text;
    for (const check_finding &f : findings)
        text += check_format(f) + "\n";
    return text;
}

// Whatever settings the generator is given within these ranges, the path it makes must pass the
// check. Run 0 takes the settings as init_hp leaves them; the later runs draw their own. Since hp
// is global, init_hp must come at the start of each run, or the values drawn in one run would
// carry over into the next.
TEST(CheckPath, GeneratedPathsAreClean)
{
    // The seed is fixed, so a failing run comes back under the same number. The draws are
    // separated by commas and semicolons, which fixes their order; adding or moving one changes
    // the settings of all the runs after it.
    std::mt19937 random(20261216);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int run = 0; run < 300; run++) {
        init_hp();
        if (run > 0) {
            hp.x1 = pick(-60000, 60000), hp.y1 = pick(-60000, 60000);
            hp.x2 = pick(-60000, 60000), hp.y2 = pick(-60000, 60000);
            hp.zmax = pick(-5000, 5000), hp.zoffset = pick(0, 4000);
            hp.nodes_circle = pick(2, 60), hp.nodes_approach = pick(3, 40);
            // A contraction past the half size would turn the loop inside
            // out, beyond the corners; that is worth the warning it gets.
            int hx = std::abs(hp.x1 - hp.x2) / 2, hy = std::abs(hp.y1 - hp.y2) / 2;
            // The drawn contraction is at most 300 and at most half the side. With x1 = 0 and x2 =
            // 100, hx is 50 and xradius_expand lies between -50 and 0. Where both corners share an
            // x, hx is 0 and the draw can only give 0, so the range handed to pick is never upside
            // down.
            hp.xradius_expand = -pick(0, std::min(300, hx)), hp.yradius_expand = -pick(0, std::min(300, hy));
        }
        SCOPED_TRACE("run " + std::to_string(run));
        // Fills the node table from hp, so it has to run before table_entities reads that table. A
        // failure ends the test here, as the check would otherwise judge a table that holds no
        // finished path.
        ASSERT_NE(0, hp_create());
        // The level's corners are the settings' corners; a floor at zmax
        // everywhere lies beneath every node.
        check_options options;
        // The corners are given in whatever order they were drawn, so x1 may be larger than x2.
        // The check has to cope with either order and still find the loop inside.
        options.has_corners = true;
        options.corner_x1 = hp.x1, options.corner_y1 = hp.y1, options.corner_x2 = hp.x2, options.corner_y2 = hp.y2;
        double floor = hp.zmax;
        options.height_beneath = [floor](double, double, double *top) {
            *top = floor;
            return true;
        };
        options.top_file = "level.map";
        std::vector<check_finding> findings = check_path(table_entities("level.map"), options);
        EXPECT_TRUE(findings.empty()) << all(findings);
    }
}

// A hand-made path in the style of stock levels: only the role nodes carry
// role names, the others are "autoN". Lines are 10, 20, 30, ... in file order.
std::vector<check_entity> hand_made()
{
    // An empty target stands for an entity that leads nowhere. The two heli_start rows share a
    // name on purpose: a level may have several starts, and both chains here meet at auto12, the
    // node that heli_dest leads to.
    struct row { const char *classname, *name, *target; double x, y, z; };
    static const row rows[] = {
        {"script_origin", "heli_loop_start", "auto1", 0, 0, 1000},       // 10
        {"script_origin", "auto1", "auto2", 500, 0, 1000},               // 20
        {"script_origin", "auto2", "auto3", 0, 500, 1000},               // 30
        {"script_origin", "auto3", "auto1", -500, 0, 1000},              // 40
        {"script_origin", "heli_start", "auto10", 0, 3000, 900},         // 50
        {"script_origin", "auto10", "auto12", 0, 2000, 900},             // 60
        {"script_origin", "heli_start", "auto11", 3000, 0, 900},         // 70
        {"script_origin", "auto11", "auto12", 2000, 0, 900},             // 80
        {"script_origin", "auto12", "", 100, 100, 900},                  // 90
        {"script_origin", "heli_dest", "auto12", 50, 50, 900},           // 100
        {"script_origin", "heli_crash_start", "auto20", 0, 0, 800},      // 110
        {"script_origin", "auto20", "", 900, 900, 0},                    // 120
        {"script_origin", "heli_leave", "", 5000, 5000, 900},            // 130
        {"light", "lamp", "", 0, 0, 0},                                  // 140
    };
    std::vector<check_entity> out;
    // Steps of ten leave room to tell entities apart by line, and the sample ends at 140. Rows
    // that add entities go on from 150, or use small lines in top.map, so that an expected text
    // never names two entities alike.
    size_t line = 10;
    for (const row &r : rows) {
        check_entity e;
        e.classname = r.classname;
        e.targetname = r.name;
        e.target = r.target;
        e.has_origin = true;
        e.x = r.x, e.y = r.y, e.z = r.z;
        e.file = "geo.map";
        e.line = line;
        line += 10;
        out.push_back(e);
    }
    return out;
}

check_entity *named(std::vector<check_entity> &entities, const char *name, int nth = 0)
{
    for (check_entity &e : entities)
        if (e.targetname == name && nth-- == 0)
            return &e;
    return nullptr;
}

// Removes all entities of the name, not just the first, which matters for the two heli_start
// nodes. A name that is not there changes nothing.
void drop(std::vector<check_entity> &entities, const char *name)
{
    for (size_t i = 0; i < entities.size(); i++)
        if (entities[i].targetname == name) {
            entities.erase(entities.begin() + (long)i);
            // The next entity has moved into the freed place, so the index steps back to look
            // there. At index 0 the unsigned value wraps round and the loop's increment brings it
            // to 0 again, which is well defined for size_t.
            i--;
        }
}

// Makes a script_origin in geo.map. The default height of 900 is that of the approach nodes and of
// auto12, which lets a test put a node at auto12's exact origin by setting x and y alone. Tests
// that care where a node stands must set x and y themselves.
check_entity node(const char *name, const char *target, size_t line, double z = 900)
{
    check_entity e;
    e.classname = "script_origin";
    e.targetname = name;
    e.target = target;
    e.has_origin = true;
    e.z = z;
    e.file = "geo.map";
    e.line = line;
    return e;
}

TEST(CheckPath, HandMadePathIsClean)
{
    check_options options;
    options.top_file = "top.map";
    EXPECT_EQ("", all(check_path(hand_made(), options)));
}

// An entity of another class than the path's nodes.
check_entity other(const char *classname, const char *name, const char *file, size_t line)
{
    // The target stays empty, so the added entity brings no link of its own and the finding under
    // test stands alone.
    check_entity e = node(name, "", line);
    e.classname = classname;
    e.file = file;
    return e;
}

// A roof over the points given (x, y), at top; nothing beneath elsewhere.
std::function<bool(double, double, double *)> roof(double top, std::vector<std::pair<double, double>> points)
{
    // The points are captured by value, since the function is called long after the row that made
    // it has returned. They are matched by exact equality, which holds because the sample's
    // coordinates are whole numbers. The top is written even where false is returned, so a caller
    // that ignored the answer would see a roof everywhere.
    return [top, points](double x, double y, double *top_z) {
        *top_z = top;
        return std::find(points.begin(), points.end(), std::make_pair(x, y)) != points.end();
    };
}

// Each row damages a fresh copy of the hand-made path, and the full list of findings must equal
// the row's text. A row so proves two things: that its fault is found, and that no other rule
// reports the same fault a second time.
TEST(CheckPath, EachFaultGivesExactlyItsFinding)
{
    struct row {
        const char *name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; what they
        // need has to come in through the entities and the options.
        void (*breaks)(std::vector<check_entity> &, check_options &);
        // Several findings are joined by newlines, without one after the last; the loop below adds
        // it. An empty text means that the change must go unnoticed.
        const char *expected;  // the whole formatted findings
    };
    static const row rows[] = {
        // The game's lookup of one entity.
        {"target names nothing", [](auto &e, auto &) { named(e, "auto2")->target = "auto33"; },
         "geo.map:30: error: \"target\" \"auto33\" names no entity of the level"},
        {"target names an info_null only",
         [](auto &e, auto &) {
             // The entity is added before named is called, because push_back may move the vector's
             // contents and leave an earlier pointer dangling. The other rows that add and then
             // redirect keep to this order too.
             e.push_back(other("info_null", "auto40", "top.map", 5));
             named(e, "auto20")->target = "auto40";
         },
         "geo.map:120: error: \"target\" \"auto40\" finds no entity in the game: auto40 is an info_null, which the "
         "compiled level drops (top.map:5)"},
        {"target names a script_struct only",
         [](auto &e, auto &) {
             e.push_back(other("script_struct", "auto40", "top.map", 5));
             named(e, "auto20")->target = "auto40";
         },
         "geo.map:120: error: \"target\" \"auto40\" finds no entity in the game: auto40 is a script_struct, which the "
         "game keeps as script data, not as an entity (top.map:5)"},
        {"target names AI path nodes only",
         [](auto &e, auto &) {
             // When nothing of that name can be found in the game, the finding lists the kinds of
             // entity that bear it, in level order, each with its own reason. The start through
             // auto10 is cut here as well, yet only the broken link is reported, since the other
             // start still reaches auto12.
             e.push_back(other("node_pathnode", "auto40", "top.map", 5));
             e.push_back(other("info_null", "auto40", "top.map", 9));
             named(e, "auto10")->target = "auto40";
         },
         "geo.map:60: error: \"target\" \"auto40\" finds no entity in the game: auto40 is a node_pathnode, an AI path "
         "node, which the compiled level turns into its navigation graph (top.map:5); an info_null, which the "
         "compiled level drops (top.map:9)"},
        {"a name shared with dropped entities only is fine",
         [](auto &e, auto &) {
             // The info_null goes in front of the real auto2, so a lookup that simply took the
             // first entity of the name would stop at the dropped one. The script_struct goes
             // behind the real auto12, which tries the other order.
             e.insert(e.begin(), other("info_null", "auto2", "top.map", 5));
             e.push_back(other("script_struct", "auto12", "top.map", 9));
         },
         ""},
        {"two running entities on one name",
         [](auto &e, auto &) { e.push_back(other("script_model", "auto20", "geo.map", 150)); },
         "geo.map:110: error: \"target\" \"auto20\" names 2 entities, and the game's lookup needs exactly one: "
         "script_origin at geo.map:120, script_model at geo.map:150"},
        {"seven running entities on one name",
         [](auto &e, auto &) {
             for (size_t line = 150; line < 210; line += 10)
                 e.push_back(other("script_origin", "auto20", "geo.map", line));
         },
         "geo.map:110: error: \"target\" \"auto20\" names 7 entities, and the game's lookup needs exactly one: "
         "script_origin at geo.map:120, script_origin at geo.map:150, script_origin at geo.map:160, script_origin at "
         "geo.map:170, script_origin at geo.map:180, and 2 more"},
        {"links sharing a failed name, each told whole, and a dropped name beside them",
         [](auto &e, auto &) {
             // Two links lead to a name borne twice, and two to a name that only a dropped entity
             // bears. Each of the four gets the full explanation, so a result remembered for a
             // name must not shorten the second report. No entity leads to auto41, auto42 or
             // auto43: links are checked on nodes outside the flown path as well.
             e.push_back(other("script_model", "auto20", "geo.map", 150));
             e.push_back(node("auto41", "auto20", 160));
             e.push_back(other("info_null", "auto40", "top.map", 5));
             e.push_back(node("auto42", "auto40", 170));
             e.push_back(node("auto43", "auto40", 180));
         },
         "geo.map:110: error: \"target\" \"auto20\" names 2 entities, and the game's lookup needs exactly one: "
         "script_origin at geo.map:120, script_model at geo.map:150\n"
         "geo.map:160: error: \"target\" \"auto20\" names 2 entities, and the game's lookup needs exactly one: "
         "script_origin at geo.map:120, script_model at geo.map:150\n"
         "geo.map:170: error: \"target\" \"auto40\" finds no entity in the game: auto40 is an info_null, which the "
         "compiled level drops (top.map:5)\n"
         "geo.map:180: error: \"target\" \"auto40\" finds no entity in the game: auto40 is an info_null, which the "
         "compiled level drops (top.map:5)"},

        // The loop.
        {"no loop start", [](auto &e, auto &) { drop(e, "heli_loop_start"); },
         "geo.map:50: error: no \"heli_loop_start\" in the level"},
        {"two loop starts", [](auto &e, auto &) { e.push_back(node("heli_loop_start", "auto1", 150)); },
         "geo.map:150: error: more than one \"heli_loop_start\" in the level: the game flies only the first, at "
         "geo.map:10"},
        {"loop start leads nowhere", [](auto &e, auto &) { named(e, "heli_loop_start")->target = ""; },
         "geo.map:10: error: \"heli_loop_start\" leads nowhere: the loop has no first node"},
        {"loop start's chain ends", [](auto &e, auto &) { named(e, "auto3")->target = ""; },
         "geo.map:10: error: the chain from \"heli_loop_start\" ends at \"auto3\" (geo.map:40) instead of looping"},
        {"loop returns elsewhere", [](auto &e, auto &) { named(e, "auto3")->target = "auto2"; },
         "geo.map:10: error: the loop never comes back to its first node \"auto1\" (geo.map:20): \"auto3\" "
         "(geo.map:40) leads back to \"auto2\" (geo.map:30), so the game never counts a lap"},

        // The start chains, walked to the dest's node.
        {"no heli_start", [](auto &e, auto &) { drop(e, "heli_start"); },
         "geo.map:10: error: no \"heli_start\" in the level"},
        {"start leads nowhere", [](auto &e, auto &) { named(e, "heli_start", 1)->target = ""; },
         "geo.map:70: error: this \"heli_start\" leads nowhere: the helicopter has no node to appear at"},
        {"start chain loops without reaching the dest's node",
         [](auto &e, auto &) { named(e, "auto11")->target = "auto11"; },
         "geo.map:70: error: the chain from this \"heli_start\" loops back to \"auto11\" (geo.map:80) without "
         "reaching \"auto12\" (geo.map:90), where \"heli_dest\" leads: the level hangs while loading"},
        {"start chain ends before the dest's node",
         [](auto &e, auto &) {
             // The chain stops one node short of auto12. This is a warning and not an error, as
             // the start through auto10 still arrives. Compare the row above, where the chain
             // loops: there a single bad start is an error, whatever the other one does.
             named(e, "auto11")->target = "auto13";
             e.push_back(node("auto13", "", 150));
         },
         "geo.map:70: warning: the chain from this \"heli_start\" ends at \"auto13\" (geo.map:150) without reaching "
         "\"auto12\" (geo.map:90), where \"heli_dest\" leads: the game leaves this start out"},
        {"a node at the dest's node's origin is reached",
         [](auto &e, auto &) {
             named(e, "auto11")->target = "auto13";
             // The twin stands at 100 100 900, exactly where auto12 stands, the 900 coming from
             // node's default. The chain ends at the twin and never touches auto12, yet counts as
             // having arrived: the place decides, not the name.
             check_entity twin = node("auto13", "", 150);
             twin.x = 100, twin.y = 100;
             e.push_back(twin);
         },
         ""},
        {"dest unreachable", [](auto &e, auto &) { named(e, "heli_dest")->target = "auto1"; },
         "geo.map:100: error: no \"heli_start\" chain reaches \"auto1\" (geo.map:20), where \"heli_dest\" leads: "
         "calling in the helicopter fails"},
        {"no dest", [](auto &e, auto &) { drop(e, "heli_dest"); },
         "geo.map:10: error: no \"heli_dest\" in the level: calling in the helicopter fails"},
        {"two dests", [](auto &e, auto &) { e.push_back(node("heli_dest", "auto1", 150)); },
         "geo.map:150: warning: more than one \"heli_dest\" in the level: the game flies only the first, at "
         "geo.map:100"},
        {"dest leads nowhere", [](auto &e, auto &) { named(e, "heli_dest")->target = ""; },
         "geo.map:100: error: \"heli_dest\" leads nowhere: calling in the helicopter fails"},

        // The crash path and the leave nodes.
        {"crash loops", [](auto &e, auto &) { named(e, "auto20")->target = "heli_crash_start"; },
         "geo.map:110: error: the crash chain from this \"heli_crash_start\" never ends: it loops back to "
         "\"auto20\" (geo.map:120)"},
        {"two crash starts", [](auto &e, auto &) { e.push_back(node("heli_crash_start", "auto20", 150)); },
         "geo.map:150: warning: more than one \"heli_crash_start\" in the level: the game flies only the first, at "
         "geo.map:110"},
        {"crash start leads nowhere", [](auto &e, auto &) { named(e, "heli_crash_start")->target = ""; },
         "geo.map:110: error: \"heli_crash_start\" leads nowhere: the helicopter has no crash path"},
        {"no crash start", [](auto &e, auto &) { drop(e, "heli_crash_start"); },
         "geo.map:10: error: no \"heli_crash_start\" in the level"},
        {"no leave", [](auto &e, auto &) { drop(e, "heli_leave"); },
         "geo.map:10: error: no \"heli_leave\" in the level"},
        {"no path at all",
         [](auto &e, auto &) {
             for (const char *n : {"heli_loop_start", "heli_start", "heli_dest", "heli_crash_start", "heli_leave"})
                 drop(e, n);
         },
         "top.map:1: error: no helicopter path in this level (no \"heli_loop_start\", \"heli_start\", \"heli_dest\", "
         "\"heli_crash_start\" or \"heli_leave\" node)"},

        // Speeds.
        {"airspeed alone", [](auto &e, auto &) { named(e, "auto2")->airspeed = "30"; },
         "geo.map:30: warning: node \"auto2\" has \"script_airspeed\" without \"script_accel\": the game ignores it "
         "and flies the next leg at a random speed"},
        {"accel alone", [](auto &e, auto &) { named(e, "auto20")->accel = "5"; },
         "geo.map:120: warning: node \"auto20\" has \"script_accel\" without \"script_airspeed\": the game ignores it "
         "and flies the next leg at a random speed"},
        {"delays: seconds of at least 0 only",
         [](auto &e, auto &) {
             // Tries both sides of the rule on nodes that are flown: "2.5", "1e1" and "0" pass, so
             // fractions, exponents and zero are fine, while "-1" and "soon" are reported with the
             // text as it was written.
             named(e, "auto1")->delay = "2.5";
             named(e, "auto2")->delay = "1e1";
             named(e, "auto3")->delay = "-1";
             named(e, "auto10")->delay = "soon";
             named(e, "auto12")->delay = "0";
         },
         "geo.map:40: warning: node \"auto3\" has \"script_delay\" \"-1\", not a number of seconds of at least 0\n"
         "geo.map:60: warning: node \"auto10\" has \"script_delay\" \"soon\", not a number of seconds of at least 0"},
        {"pointers' speeds are never read",
         [](auto &e, auto &) {
             // A lone airspeed, a lone accel and an unreadable delay would all be warned about on
             // an autoN node. On these role nodes they must pass unnoticed.
             named(e, "heli_start")->airspeed = "30";
             named(e, "heli_loop_start")->delay = "soon";
             named(e, "heli_leave")->accel = "5";
         },
         ""},

        // Where the helicopter flies.
        {"loop outside corners",
         [](auto &, auto &o) {
             // The box reaches from -600 to 400 in x, so auto1 at 500 is outside while auto2 and
             // auto3 are within. heli_leave at 5000 5000 is far outside too and draws no warning:
             // only the loop is held to the corners.
             o.has_corners = true;
             o.corner_x1 = -600, o.corner_y1 = -600, o.corner_x2 = 400, o.corner_y2 = 600;
         },
         "geo.map:20: warning: loop node \"auto1\" at 500 0 lies outside the minimap corners (-600 -600, 400 600)"},
        {"node below the geometry", [](auto &, auto &o) { o.height_beneath = roof(950, {{100, 100}}); },
         "geo.map:90: warning: node \"auto12\": the helicopter flies 20 units below the top of the geometry beneath "
         "it (it flies 30 units above the node; the top is at 950)"},
        {"node above the geometry, closer than the clearance",
         [](auto &, auto &o) {
             // Both nodes are at height 900, so the helicopter passes at 930, which is 80 above
             // the roof at 850 and less than the 100 asked for. In the row above the roof is at
             // 950, and the same 930 comes out as 20 below it.
             o.clearance = 100;
             o.height_beneath = roof(850, {{100, 100}, {5000, 5000}});
         },
         "geo.map:90: warning: node \"auto12\": the helicopter flies 80 units above the top of the geometry beneath "
         "it (it flies 30 units above the node; the top is at 850), less than the clearance of 100\n"
         "geo.map:130: warning: node \"heli_leave\": the helicopter flies 80 units above the top of the geometry "
         "beneath it (it flies 30 units above the node; the top is at 850), less than the clearance of 100"},
        {"pointer entities and the crash path below the clearance",
         [](auto &, auto &o) {
             // A roof at 5000 covers both heli_start nodes, heli_dest, the loop and crash starts
             // that share 0 0, and auto20. If any of them were judged by its height, the finding
             // would be one of thousands of units.
             o.clearance = 100;
             o.height_beneath = roof(5000, {{0, 3000}, {3000, 0}, {50, 50}, {0, 0}, {900, 900}});
         },
         ""},
        {"prefab node names its placement",
         [](auto &e, auto &) {
             // The placement is free text that the check puts in brackets behind the finding. It
             // is needed because a prefab's file and line alone do not tell which of its
             // placements is meant.
             named(e, "auto2")->target = "nowhere";
             named(e, "auto2")->placement = "at 0 0 0 by top.map:4";
         },
         "geo.map:30: error: \"target\" \"nowhere\" names no entity of the level (placed at 0 0 0 by top.map:4)"},

        // One fault never hides another.
        {"two faults at once",
         [](auto &e, auto &) {
             drop(e, "heli_loop_start");
             named(e, "auto2")->target = "auto33";
         },
         "geo.map:30: error: \"target\" \"auto33\" names no entity of the level\n"
         "geo.map:50: error: no \"heli_loop_start\" in the level"},
        {"three rules at once",
         [](auto &e, auto &) {
             drop(e, "heli_dest");
             drop(e, "heli_leave");
             named(e, "auto11")->airspeed = "30";
             named(e, "auto3")->target = "auto2";
         },
         "geo.map:10: error: no \"heli_dest\" in the level: calling in the helicopter fails\n"
         "geo.map:10: error: no \"heli_leave\" in the level\n"
         "geo.map:10: error: the loop never comes back to its first node \"auto1\" (geo.map:20): \"auto3\" "
         "(geo.map:40) leads back to \"auto2\" (geo.map:30), so the game never counts a lap\n"
         "geo.map:80: warning: node \"auto11\" has \"script_airspeed\" without \"script_accel\": the game ignores "
         "it and flies the next leg at a random speed"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<check_entity> entities = hand_made();
        check_options options;
        options.top_file = "top.map";
        r.breaks(entities, options);
        // The expected text lacks the newline that all puts behind the last finding, so it is
        // added here. An empty text stays empty, since no finding means no newline either.
        EXPECT_EQ(*r.expected ? std::string(r.expected) + "\n" : "", all(check_path(entities, options)));
    }
}

// Breaks three links whose nodes are given different files, and expects the files in order of
// name. The count of three also shows that a loop cut at auto3 is not reported once more as a loop
// that fails to close.
TEST(CheckPath, FindingsAreSortedByFileAndLine)
{
    std::vector<check_entity> entities = hand_made();
    named(entities, "auto3")->target = "gone3";
    named(entities, "auto3")->file = "a.map";
    named(entities, "auto10")->target = "gone10";
    named(entities, "auto10")->file = "b.map";
    named(entities, "auto20")->target = "gone20";
    std::vector<check_finding> findings = check_path(entities, check_options());
    // This must stop the test when the count is off, because the lines below index the findings
    // directly.
    ASSERT_EQ(3u, findings.size()) << all(findings);
    EXPECT_EQ("a.map", findings[0].file);
    EXPECT_EQ("b.map", findings[1].file);
    EXPECT_EQ("geo.map", findings[2].file);
    EXPECT_EQ(3u, check_error_count(findings));
}

// The walk along a chain must end for cycles as short as a node that targets itself, and must cope
// with thousands of nodes in a row.
TEST(CheckPath, LongChainsAndCyclesEnd)
{
    struct row { const char *name; size_t length; bool closes; };
    static const row rows[] = {
        {"self target", 1, true},
        {"two-node cycle", 2, true},
        {"20000 nodes ending", 20000, false},
        {"20000 nodes looping", 20000, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<check_entity> entities = hand_made();
        // Every approach runs through a chain n0 ... n(length-1), which
        // leads to the dest's node or back to n0.
        named(entities, "heli_start", 0)->target = "n0";
        // Both starts enter the same chain, and auto10 and auto11 are left with nobody leading to
        // them. That alone must not be a fault: the row that closes nothing expects no findings at
        // all.
        named(entities, "heli_start", 1)->target = "n0";
        for (size_t i = 0; i < r.length; i++) {
            // Only the last node differs between the rows. With length 1 and closes set, n0 leads
            // to n0; with length 2, n0 leads to n1 and n1 back to n0; with closes unset, the last
            // node leads on to auto12.
            std::string next = i + 1 < r.length ? "n" + std::to_string(i + 1) : (r.closes ? "n0" : "auto12");
            entities.push_back(node(("n" + std::to_string(i)).c_str(), next.c_str(), 1000 + i));
        }
        std::vector<check_finding> findings = check_path(entities, check_options());
        if (!r.closes) {
            EXPECT_EQ("", all(findings));
            continue;
        }
        const std::string loops = "loops back to \"n0\" (geo.map:1000) without reaching \"auto12\" (geo.map:90)";
        ASSERT_EQ(3u, check_error_count(findings)) << all(findings);
        EXPECT_NE(std::string::npos, findings[0].text.find(loops)) << all(findings);
        EXPECT_NE(std::string::npos, findings[1].text.find(loops)) << all(findings);
        EXPECT_EQ(0u, findings[2].text.find("no \"heli_start\" chain reaches \"auto12\"")) << all(findings);
    }
}

// --- Roles ---

const char *role_name(check_role r)
{
    // Indexed by the value of the role, so the names must follow the order of check_role. A value
    // beyond the list gives "?" and does not read past the array.
    static const char *const names[] = {"none", "loop", "approach", "dest", "crash", "start", "leave"};
    return r < sizeof names / sizeof names[0] ? names[r] : "?";
}

// "name:role" per entity, in level order.
std::string roles_text(const std::vector<check_entity> &entities)
{
    // There must be exactly one role per entity, in the same order. The size is expected rather
    // than asserted, since ASSERT cannot be used in a function that returns a value; the loop is
    // bounded by both sizes, so a mismatch fails the test without reading out of range.
    std::vector<check_role> roles = check_roles(entities);
    EXPECT_EQ(entities.size(), roles.size());
    std::string text;
    for (size_t i = 0; i < roles.size() && i < entities.size(); i++)
        text += (i ? " " : "") + entities[i].targetname + ":" + role_name(roles[i]);
    return text;
}

// Dropped or repeated entities must get "none" and still keep their place in the list, because a
// caller pairs roles with entities by index.
TEST(CheckRoles, EachEntityPlaysTheRoleTheGameFliesItIn)
{
    struct row {
        const char *name;
        void (*changes)(std::vector<check_entity> &);
        const char *expected;
    };
    static const row rows[] = {
        {"hand-made path", [](auto &) {},
         "heli_loop_start:loop auto1:loop auto2:loop auto3:loop heli_start:start auto10:approach heli_start:start "
         "auto11:approach auto12:dest heli_dest:dest heli_crash_start:crash auto20:crash heli_leave:leave lamp:none"},
        {"only the first loop start, dest and crash start are flown",
         [](auto &e) {
             // A second loop start, dest and crash start play no part, and neither do x1 and x2
             // behind them. The second heli_dest points at auto10, which stays an approach node:
             // only the first dest decides which node is the dest's.
             e.push_back(node("heli_loop_start", "x1", 150));
             e.push_back(node("x1", "x1", 160));
             e.push_back(node("heli_dest", "auto10", 170));
             e.push_back(node("heli_crash_start", "x2", 180));
             e.push_back(node("x2", "", 190));
         },
         "heli_loop_start:loop auto1:loop auto2:loop auto3:loop heli_start:start auto10:approach heli_start:start "
         "auto11:approach auto12:dest heli_dest:dest heli_crash_start:crash auto20:crash heli_leave:leave lamp:none "
         "heli_loop_start:none x1:none heli_dest:none heli_crash_start:none x2:none"},
        {"dropped entities play nothing, and their names do not hide a node",
         [](auto &e) {
             // Both are inserted at the front, the script_struct last, so it comes out first in
             // the expected text. The real auto1 must still be found behind the info_null of the
             // same name, or the whole loop would lose its role.
             check_entity null = node("auto1", "", 5);
             null.classname = "info_null";
             e.insert(e.begin(), null);
             check_entity start = node("heli_start", "auto10", 6);
             start.classname = "script_struct";
             e.insert(e.begin(), start);
         },
         "heli_start:none auto1:none heli_loop_start:loop auto1:loop auto2:loop auto3:loop heli_start:start "
         "auto10:approach heli_start:start auto11:approach auto12:dest heli_dest:dest heli_crash_start:crash "
         "auto20:crash heli_leave:leave lamp:none"},
        {"a start chain that runs past the dest's node ends there; the loop stays the loop's",
         [](auto &e) {
             // The second start now leads straight to the dest's node, auto11. The first runs
             // through auto10 and auto12 into the loop at auto1. auto12 has become a mere approach
             // node, and auto1 keeps the loop's role although a start chain arrives there too.
             named(e, "auto12")->target = "auto1";
             named(e, "heli_dest")->target = "auto11";
         },
         "heli_loop_start:loop auto1:loop auto2:loop auto3:loop heli_start:start auto10:approach heli_start:start "
         "auto11:dest auto12:approach heli_dest:dest heli_crash_start:crash auto20:crash heli_leave:leave "
         "lamp:none"},
        {"a name two nodes share cuts the chains there",
         [](auto &e) { e.push_back(node("auto12", "", 150)); },
         "heli_loop_start:loop auto1:loop auto2:loop auto3:loop heli_start:start auto10:approach heli_start:start "
         "auto11:approach auto12:none heli_dest:dest heli_crash_start:crash auto20:crash heli_leave:leave lamp:none "
         "auto12:none"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<check_entity> entities = hand_made();
        r.changes(entities);
        EXPECT_EQ(r.expected, roles_text(entities));
    }
}

TEST(CheckRoles, EveryNodeOfAGeneratedPathPlaysTheRoleItsNameSays)
{
    // An earlier test may have left other values in hp, so the settings are reset before the two
    // counts are chosen. Small counts do, as the test is about the kinds of names and not about
    // the size of the path.
    init_hp();
    hp.nodes_circle = 5, hp.nodes_approach = 4;
    ASSERT_NE(0, hp_create());
    std::vector<check_entity> entities = table_entities("level.map");
    std::vector<check_role> roles = check_roles(entities);
    ASSERT_EQ(entities.size(), roles.size());
    struct name_role { const char *prefix; check_role role; };
    // The first prefix that fits wins, so the longer one must come first:
    // "heli_path_approach_center" stands before "heli_path_approach_", which would otherwise claim
    // the centre node for the approach.
    static const name_role by_name[] = {
        {"heli_path_circle", ROLE_LOOP},     {"heli_loop_start", ROLE_LOOP},   {"heli_path_approach_center", ROLE_DEST},
        {"heli_dest", ROLE_DEST},            {"heli_start", ROLE_START},       {"heli_path_approach_", ROLE_APPROACH},
        {"heli_crash_start", ROLE_CRASH},    {"heli_path_crash", ROLE_CRASH},  {"heli_leave", ROLE_LEAVE},
    };
    for (size_t i = 0; i < entities.size(); i++) {
        const std::string &name = entities[i].targetname;
        const name_role *expected = nullptr;
        for (const name_role &n : by_name)
            if (!expected && name.compare(0, std::string(n.prefix).size(), n.prefix) == 0)
                expected = &n;
        // A name that fits no prefix ends the test with that name. A new kind of generated node
        // therefore needs a row in the table above.
        ASSERT_NE(nullptr, expected) << name;
        EXPECT_STREQ(role_name(expected->role), role_name(roles[i])) << name;
    }
}

// --- The current path ---

// "name@line ... | from>to ...", lines naming the nodes.
std::string current_text(const std::vector<check_entity> &entities)
{
    // Nodes are printed with their lines, and links as pairs of lines, because names repeat:
    // "50>60" and "70>80" tell the two heli_start nodes apart where the names could not. A link
    // holds two indexes into path.nodes; a bad index is reported and then left out of the text, so
    // that it is never used to read.
    const current_path path = current_path_of(walk_entities_of(entities));
    std::string text;
    for (const check_entity &e : path.nodes)
        text += e.targetname + "@" + std::to_string(e.line) + " ";
    text += "|";
    for (const auto &link : path.links) {
        EXPECT_LT(link.first, path.nodes.size());
        EXPECT_LT(link.second, path.nodes.size());
        if (link.first < path.nodes.size() && link.second < path.nodes.size())
            text += " " + std::to_string(path.nodes[link.first].line) + ">" + std::to_string(path.nodes[link.second].line);
    }
    return text;
}

// The graph takes in every entity a role names, flown or not, and all that
// the game's lookup leads to from them: nothing the lookup cannot find.
TEST(CurrentPath, TheRolesAndAllTheirTargetsLeadTo)
{
    struct row {
        const char *name;
        void (*changes)(std::vector<check_entity> &);
        const char *expected;
    };
    // Nodes are expected in level order, and links in the order of the node they leave. An
    // unresolved target gives no link, so a node that leads nowhere only appears on the left side
    // of the bar.
    static const row rows[] = {
        {"hand-made path: all but the lamp",
         [](auto &) {},
         "heli_loop_start@10 auto1@20 auto2@30 auto3@40 heli_start@50 auto10@60 heli_start@70 auto11@80 auto12@90 "
         "heli_dest@100 heli_crash_start@110 auto20@120 heli_leave@130 "
         "| 10>20 20>30 30>40 40>20 50>60 60>90 70>80 80>90 100>90 110>120"},
        {"a second loop start, dest and crash start, and what they lead to, though never flown",
         [](auto &e) {
             // Unlike check_roles, which gives these nodes no role, the graph takes them in. x1
             // leads to itself and gives the link 160>160; auto20 is reached from both crash
             // starts but is listed once.
             e.push_back(node("heli_loop_start", "x1", 150));
             e.push_back(node("x1", "x1", 160));
             e.push_back(node("heli_dest", "x2", 170));
             e.push_back(node("x2", "", 180));
             e.push_back(node("heli_crash_start", "auto20", 190));
         },
         "heli_loop_start@10 auto1@20 auto2@30 auto3@40 heli_start@50 auto10@60 heli_start@70 auto11@80 auto12@90 "
         "heli_dest@100 heli_crash_start@110 auto20@120 heli_leave@130 heli_loop_start@150 x1@160 heli_dest@170 "
         "x2@180 heli_crash_start@190 "
         "| 10>20 20>30 30>40 40>20 50>60 60>90 70>80 80>90 100>90 110>120 150>160 160>160 170>180 190>120"},
        {"dropped entities sharing a name and a role name are left out; a node nobody leads to too",
         [](auto &e) {
             // The node "lost" is a proper script_origin and leads into the loop, but the only
             // entity that leads to it is a script_struct, which the lookup cannot find. Leading
             // into the path is not enough; something on the path has to lead to the node.
             check_entity null = node("auto1", "", 5);
             null.classname = "info_null";
             e.insert(e.begin(), null);
             check_entity start = node("heli_start", "lost", 6);
             start.classname = "script_struct";
             e.insert(e.begin(), start);
             e.push_back(node("lost", "auto1", 150));
         },
         "heli_loop_start@10 auto1@20 auto2@30 auto3@40 heli_start@50 auto10@60 heli_start@70 auto11@80 auto12@90 "
         "heli_dest@100 heli_crash_start@110 auto20@120 heli_leave@130 "
         "| 10>20 20>30 30>40 40>20 50>60 60>90 70>80 80>90 100>90 110>120"},
        {"past the dest's node the chain goes on",
         [](auto &e) {
             // The start chains stop at auto12 when roles are given out, as heli_dest leads there.
             // The graph follows targets without regard to that, so it holds 90>150 and the node
             // "far".
             named(e, "auto12")->target = "far";
             e.push_back(node("far", "", 150));
         },
         "heli_loop_start@10 auto1@20 auto2@30 auto3@40 heli_start@50 auto10@60 heli_start@70 auto11@80 auto12@90 "
         "heli_dest@100 heli_crash_start@110 auto20@120 heli_leave@130 far@150 "
         "| 10>20 20>30 30>40 40>20 50>60 60>90 70>80 80>90 90>150 100>90 110>120"},
        {"a name two nodes share is found by no lookup",
         [](auto &e) { e.push_back(node("auto12", "", 150)); },
         "heli_loop_start@10 auto1@20 auto2@30 auto3@40 heli_start@50 auto10@60 heli_start@70 auto11@80 "
         "heli_dest@100 heli_crash_start@110 auto20@120 heli_leave@130 "
         "| 10>20 20>30 30>40 40>20 50>60 70>80 110>120"},
        {"no role, no path", [](auto &e) { e.clear(); e.push_back(node("auto1", "auto1", 10)); }, "|"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<check_entity> entities = hand_made();
        r.changes(entities);
        EXPECT_EQ(r.expected, current_text(entities));
    }
}

// A start chain thousands of nodes long, shared by thousands of starts,
// with a loop at its end and one in its middle: every node gets its role.
TEST(CheckRoles, SharedLongChainsAreWalkedWithoutRecursion)
{
    std::vector<check_entity> entities = hand_made();
    // The last chain node leads back to c2500, so the chain never ends and never reaches auto12.
    // Start i enters at node i: walking on from each start afresh would repeat most of the chain
    // thousands of times, and a recursive walk would go thousands of calls deep.
    const size_t length = 5000, starts = 3000;
    for (size_t i = 0; i < length; i++)
        entities.push_back(node(("c" + std::to_string(i)).c_str(),
                                i + 1 < length ? ("c" + std::to_string(i + 1)).c_str() : "c2500", 1000 + i));
    for (size_t i = 0; i < starts; i++)
        entities.push_back(node("heli_start", ("c" + std::to_string(i)).c_str(), 10000 + i));
    std::vector<check_role> roles = check_roles(entities);
    ASSERT_EQ(entities.size(), roles.size());
    size_t approach = 0, start = 0;
    for (check_role r : roles)
        approach += r == ROLE_APPROACH, start += r == ROLE_START;
    // All 5000 chain nodes are approach nodes although none of them leads to the dest's node, and
    // so are auto10 and auto11, which makes 5002. The starts come to 3000 and the sample's own
    // two.
    EXPECT_EQ(length + 2, approach);  // the chain and auto10, auto11
    EXPECT_EQ(starts + 2, start);
    // The path's graph holds them all, the lamp aside.
    const current_path path = current_path_of(walk_entities_of(entities));
    // The sample has 14 entities, so with 5000 chain nodes and 3000 starts there are 8014, and
    // 8013 without the lamp. Each node has one link, except the three that lead nowhere, which
    // leaves 8010.
    EXPECT_EQ(entities.size() - 1, path.nodes.size());
    EXPECT_EQ(entities.size() - 1 - 3, path.links.size()) << "auto12, auto20 and heli_leave lead nowhere";
}

// --- The whole check of a level, from its files ---

const char level_header[] = "iwmap 4\n\"000_Global\" flags  active\n\"The Map\" flags\n"
                            "// entity 0\n{\n\"classname\" \"worldspawn\"\n}\n";

std::string node_text(const char *name, const char *target, const char *origin)
{
    // An empty target leaves the whole line out instead of writing an empty value. Such a node is
    // five lines long and not six, which counts when working out the lines the tests expect.
    std::string s = "{\n\"classname\" \"script_origin\"\n\"targetname\" \"" + std::string(name) + "\"\n";
    if (*target)
        s += "\"target\" \"" + std::string(target) + "\"\n";
    return s + "\"origin\" \"" + origin + "\"\n}\n";
}

// A whole path, one node per 6 lines from line 8: heli_loop_start is on
// line 8, auto1 on 14, auto2 on 20, heli_start on 26, auto3 on 32.
std::string path_text()
{
    return node_text("heli_loop_start", "auto1", "0 0 1000") + node_text("auto1", "auto2", "500 0 1000") +
           node_text("auto2", "auto1", "0 500 1000") + node_text("heli_start", "auto3", "0 3000 900") +
           node_text("auto3", "", "0 0 900") + node_text("heli_dest", "auto3", "50 50 900") +
           node_text("heli_crash_start", "auto4", "0 0 800") + node_text("auto4", "", "900 900 0") +
           node_text("heli_leave", "", "5000 5000 900");
}

// Runs the check from a file on disk to the finished report. The result is 1 whenever the level
// could be read, also when errors were found in it: problems of the level are told in the report
// and not by the return value.
TEST(CheckLevel, ReadsTheLevelAndReportsWhatTheCommandAndTheEditorShow)
{
    struct row {
        const char *name;
        std::string top;        // the top map's text, "" for no file at all
        int result;
        const char *expected;   // check_report_text, with DIR for the folder
    };
    const std::string misspelt = [] {
        std::string t = std::string(level_header) + path_text();
        t.replace(t.find("\"target\" \"auto2\""), 16, "\"target\" \"autp2\"");
        return t;
    }();
    const std::string with_prefab = std::string(level_header) + path_text() +
                                    "{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/gone.map\"\n"
                                    "\"origin\" \"0 0 0\"\n}\n";
    const row rows[] = {
        {"clean", std::string(level_header) + path_text(), 1, "no problem found\n"},
        {"no path", level_header, 1,
         "top.map:1: error: no helicopter path in this level (no \"heli_loop_start\", \"heli_start\", "
         "\"heli_dest\", \"heli_crash_start\" or \"heli_leave\" node)\n\n1 error\n"},
        {"target misspelt", misspelt, 1,
         "top.map:14: error: \"target\" \"autp2\" names no entity of the level\n\n1 error\n"},
        {"prefab missing", with_prefab, 1,
         "warning: DIR/top.map line 59: the prefab \"prefabs/gone.map\" was not found; the rest of the level is "
         "read without it\n\n1 warning\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        const std::string top = dir.file("top.map");
        write_file(top, crlf(r.top));
        check_report report;
        // A report may be used again: what an earlier check left in it must be gone, or "stale"
        // would turn up in the text compared below.
        report.findings.push_back({"stale", 1, true, "left from before"});
        EXPECT_EQ(r.result, check_level(top.c_str(), nullptr, check_options(), &report));
        EXPECT_EQ("", report.error);
        std::string expected = r.expected;
        // The folder is made anew for each row, so its path cannot stand in the table; DIR holds
        // its place there. The loop goes on until no DIR is left, and does nothing for texts
        // without one.
        for (size_t at; (at = expected.find("DIR")) != std::string::npos;)
            expected.replace(at, 3, dir.path);
        EXPECT_EQ(expected, check_report_text(report));
    }
}

TEST(CheckLevel, AnUnreadableLevelGivesItsErrorAndNoFindings)
{
    temp_dir dir;
    const std::string missing = dir.file("missing.map");
    check_report report;
    report.warnings.push_back("left from before");
    // Result 0 means that the level could not be read. The reason is then in error, and the lists
    // are emptied, including the warning put in beforehand, so that nothing old can pass for a
    // result of this level.
    EXPECT_EQ(0, check_level(missing.c_str(), nullptr, check_options(), &report));
    EXPECT_NE(std::string::npos, report.error.find("missing.map")) << report.error;
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_TRUE(report.findings.empty());
    EXPECT_EQ("error: " + report.error + "\n\nthe level cannot be read\n", check_report_text(report));
}

// The corners are the level's, a prefab's nodes are placed, and the hook
// for the geometry beneath sees the level read and sets what the check uses.
TEST(CheckLevel, CornersPrefabsAndTheGeometryHookComeFromTheLevel)
{
    temp_dir dir;
    const std::string top = dir.file("top.map"), prefab = dir.file("geo.map");
    // The path sits in a prefab placed 100 units up; the minimap's corners
    // (in the top map) leave auto1, at x 500, outside.
    write_file(prefab, crlf(std::string(level_header) + path_text()));
    write_file(top, crlf(std::string(level_header) + node_text("minimap_corner", "", "-400 -400 0") +
                         node_text("minimap_corner", "", "400 600 0") +
                         "{\n\"classname\" \"misc_prefab\"\n\"model\" \"geo.map\"\n\"origin\" \"0 0 100\"\n}\n"));
    check_options options;
    options.clearance = 300;
    options.corner_x1 = 77;  // overwritten: the level's corners count
    int hook_calls = 0;
    // The hook gets the level after it was read and may still alter the options before the nodes
    // are judged. By then the corners and the top map's name have been filled in from the level,
    // while the caller's clearance is left as it was.
    options.height_beneath_of_level = [&](const level &lv, check_options *o) {
        hook_calls++;
        EXPECT_EQ(2u, lv.files.size());
        EXPECT_EQ("top.map", o->top_file);
        EXPECT_EQ(-400, o->corner_x1);
        EXPECT_EQ(300, o->clearance);
        // A roof at 880 beneath the level's west half only.
        o->height_beneath = [](double x, double, double *top_z) {
            *top_z = 880;
            // auto1 at x 500 has no roof beneath it, so it gets the warning about the corners and
            // none about its height. auto2 and auto3 stand at x 0 and are measured against the
            // 880.
            return x < 250;
        };
    };
    check_report report;
    ASSERT_EQ(1, check_level(top.c_str(), nullptr, options, &report));
    EXPECT_EQ(1, hook_calls);
    // Files are named from the top map's folder. heli_loop_start leads into
    // the loop but is none of its nodes; heli_start, 150 units beneath the
    // clearance, only points: neither is judged.
    std::string expected;
    // The prefab's 100 units count: auto2 at 1000 is placed at 1100 and flown at 1130, which is
    // 250 above 880; auto3 at 900 is placed at 1000 and flown at 1030, which is 150 above. Lines
    // are those within geo.map, and the shared ending tells which placement they belong to.
    for (const char *line :
         {"geo.map:14: warning: loop node \"auto1\" at 500 0 lies outside the minimap corners (-400 -400, 400 600)",
          "geo.map:20: warning: node \"auto2\": the helicopter flies 250 units above the top of the geometry beneath "
          "it (it flies 30 units above the node; the top is at 880), less than the clearance of 300",
          "geo.map:32: warning: node \"auto3\": the helicopter flies 150 units above the top of the geometry beneath "
          "it (it flies 30 units above the node; the top is at 880), less than the clearance of 300"})
        expected += line + std::string(" (placed by top.map line 18 places \"geo.map\")\n");
    std::string got;
    for (const check_finding &f : report.findings)
        got += check_format(f) + "\n";
    EXPECT_EQ(expected, got);
}

TEST(CheckLevel, FilesAreNamedFromTheCheckedMapsFolder)
{
    // Where inside is true, the name is relative to the folder of the checked map; where it is
    // false, the full path is expected, which depends on where the test runs and so cannot be
    // written down here. The files need not exist, as only the paths are given.
    struct row { const char *name, *checked, *path; bool inside; const char *expected; };
    static const row rows[] = {
        {"beside the map", "lvl/top.map", "lvl/top.map", true, "top.map"},
        {"below the map", "lvl/top.map", "lvl/prefabs/mp/geo.map", true, "prefabs/mp/geo.map"},
        {"from the current folder", "top.map", "prefabs/geo.map", true, "prefabs/geo.map"},
        {"through dot names", "lvl/./top.map", "lvl/x/../prefabs/geo.map", true, "prefabs/geo.map"},
        {"absolute", "/levels/lvl/top.map", "/levels/lvl/prefabs/geo.map", true, "prefabs/geo.map"},
        {"in a folder above", "lvl/top.map", "prefabs/geo.map", false, nullptr},
        {"in a folder whose name starts alike", "lvl/top.map", "lvl2/geo.map", false, nullptr},
        {"above, absolute", "/levels/lvl/top.map", "/levels/prefabs/geo.map", false, nullptr},
    };
    // Turns backslashes into slashes, so that one search below covers both ways of writing a path.
    auto slashes = [](std::string s) {
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string got = check_file_name(r.path, r.checked);
        if (r.inside) {
            EXPECT_EQ(r.expected, got);
            continue;
        }
        // The whole path, from the root, wherever the test runs.
        EXPECT_EQ(full_path(r.path), got);
        EXPECT_NE(std::string::npos, got.find("geo.map"));
        // Either the path starts at the root, or its second character is the colon of a Windows
        // drive letter. This is checked apart from full_path, which would agree with itself even
        // if it returned a relative path.
        EXPECT_TRUE(got[0] == '/' || got[1] == ':') << got;
        EXPECT_EQ(std::string::npos, slashes(got).find("/./")) << got;
    }
}

TEST(CheckLevel, SummaryCountsErrorsAndWarningsOfBothKinds)
{
    // Warnings come from two places: findings that are not errors, and the messages noted while
    // the level was read. The summary adds them up, so 2 and 1 give "3 warnings", and the singular
    // is used only for exactly one. An unreadable level is summed up by its own sentence and
    // without counts.
    struct row { const char *expected; int errors, warnings, level_warnings; bool unreadable; };
    const row rows[] = {
        {"no problem found", 0, 0, 0, false},
        {"1 error", 1, 0, 0, false},
        {"2 errors", 2, 0, 0, false},
        {"1 warning", 0, 0, 1, false},
        {"3 warnings", 0, 2, 1, false},
        {"2 errors, 1 warning", 2, 1, 0, false},
        {"1 error, 2 warnings", 1, 1, 1, false},
        {"the level cannot be read", 0, 0, 0, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.expected);
        check_report report;
        for (int i = 0; i < r.errors; i++)
            report.findings.push_back({"a.map", (size_t)i + 1, true, "e"});
        for (int i = 0; i < r.warnings; i++)
            report.findings.push_back({"a.map", (size_t)i + 1, false, "w"});
        for (int i = 0; i < r.level_warnings; i++)
            report.warnings.push_back("lw");
        // A non-empty error is what marks the level as unreadable; there is no separate flag in
        // the report.
        if (r.unreadable)
            report.error = "a.map: gone";
        EXPECT_EQ(r.expected, check_summary(report));
        EXPECT_EQ((size_t)(r.warnings + r.level_warnings), check_warning_count(report));
    }
}

// The check finds the ground beneath its nodes only, not the whole top view;
// what it reports must still be what the whole view gives. Nodes stand over
// a wedge and inside its bounding box but off it, over a box that a prefab
// places turned by 45 degrees and inside that box's bounding box but off it,
// and over a box and a patch of an unturned placement of the same prefab.
TEST(CheckLevel, TheGroundBeneathTheNodesIsThatOfTheWholeTopView)
{
    temp_dir dir;
    const std::string top = dir.file("top.map"), prefab = dir.file("p.map");
    // Triangle (0, 0), (200, 0), (0, 200), z 0..300.
    const std::vector<face3> wedge = {{{{0, 0, 300}, {0, 64, 300}, {64, 0, 300}}, "brick"},
                                      {{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, "brick"},
                                      side_face(0, 0, 200, 0), side_face(200, 0, 0, 200), side_face(0, 200, 0, 0)};
    // The box x -32..96, y 16..48, z 0..128 and a patch cell x 0..64, y 0..32, z 8..40.
    write_file(prefab, crlf("iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + brush_text(box_faces()) +
                            "{\nmesh\n{\nground_dirt\nlightmap_gray\n2 2 16 8\n(\nv 0 0 8 t 0 0\nv 64 0 8 t 0 0\n)\n"
                            "(\nv 0 32 40 t 0 0\nv 64 32 40 t 0 0\n)\n}\n}\n}\n"));
    auto placed = [](const char *origin, const char *angles) {
        return "{\n\"classname\" \"misc_prefab\"\n\"model\" \"p.map\"\n\"origin\" \"" + std::string(origin) +
               "\"\n\"angles\" \"" + angles + "\"\n}\n";
    };
    // a1 is over the wedge, since 50 + 50 is less than 200. a2 is not, as 150 + 150 is more,
    // though it lies in the 200 by 200 square around it. a3 is 45 units north of the turned box's
    // origin, which in the box's own axes is about 32, 32 and thus inside. The two crash nodes are
    // at height 100; the first is inside the wedge and must still not be reported.
    const std::string text =
        "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + brush_text(wedge) + "}\n" +
        node_text("heli_loop_start", "a1", "5000 0 1000") + node_text("a1", "a2", "50 50 1000") +
        node_text("a2", "a3", "150 150 1000") + node_text("a3", "a1", "300 45 1000") +
        node_text("heli_start", "b1", "350 -5 1000") + node_text("b1", "", "-150 -70 1000") +
        node_text("heli_dest", "b1", "5000 100 1000") + node_text("heli_crash_start", "c1", "50 50 100") +
        node_text("c1", "", "5000 200 100") + node_text("heli_leave", "", "5000 300 1000") +
        placed("300 0 10", "0 45 0") + placed("-200 -100 0", "0 0 0");
    write_file(top, crlf(text));
    auto line_of = [&](const char *name) {
        size_t at = text.find("\"targetname\" \"" + std::string(name) + "\"");
        // Its "{" is two lines above: the lines before that one, plus one.
        return std::to_string(std::count(text.begin(), text.begin() + (long)at, '\n') - 1);
    };

    struct row { const char *name; double clearance; std::vector<std::string> expected; };
    // All the nodes concerned fly at 1030. Over the wedge, whose top is 300, that leaves 730; over
    // the turned box, raised by 10 to 138, it leaves 892; over the unturned box at 128 it leaves
    // 902. At b1 the patch lies beneath too, at 38, and the higher box counts. a2 has nothing
    // beneath and must stay out of the list even at a clearance of 2000.
    const row rows[] = {
        {"clear of everything", 0, {}},
        {"beneath a clearance of 2000", 2000,
         {"top.map:" + line_of("a1") + ": warning: node \"a1\": the helicopter flies 730 units above the top of the "
                                       "geometry beneath it (it flies 30 units above the node; the top is at 300), "
                                       "less than the clearance of 2000",
          "top.map:" + line_of("a3") + ": warning: node \"a3\": the helicopter flies 892 units above the top of the "
                                       "geometry beneath it (it flies 30 units above the node; the top is at 138), "
                                       "less than the clearance of 2000",
          "top.map:" + line_of("b1") + ": warning: node \"b1\": the helicopter flies 902 units above the top of the "
                                       "geometry beneath it (it flies 30 units above the node; the top is at 128), "
                                       "less than the clearance of 2000"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        check_options options;
        options.clearance = r.clearance;
        check_report report;
        ASSERT_EQ(1, check_level(top.c_str(), nullptr, options, &report));
        std::vector<std::string> got;
        for (const check_finding &f : report.findings)
            got.push_back(check_format(f));
        EXPECT_EQ(r.expected, got);

        // The same check on the level's whole top view.
        options.height_beneath_of_level = [](const level &lv, check_options *o) {
            // The view is used long after this hook has returned, so the function stored in the
            // options has to keep it alive. It is shared and not uniquely owned because
            // std::function needs a callable that can be copied.
            auto view = std::make_shared<lv_top_view>();
            level_top_view(lv, view.get(), nullptr);
            o->height_beneath = [view](double x, double y, double *top_z) {
                return level_ground_beneath(*view, x, y, top_z) != 0;
            };
        };
        check_report whole;
        ASSERT_EQ(1, check_level(top.c_str(), nullptr, options, &whole));
        // Compares the complete reports, summary and reading warnings included. The list above
        // pins the numbers themselves; this shows that looking only beneath the nodes and looking
        // at the whole view lead to the same answer.
        EXPECT_EQ(check_report_text(whole), check_report_text(report));
    }
}

} // namespace
