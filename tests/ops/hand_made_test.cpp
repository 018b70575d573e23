// A path placed by hand, replaced: on a level of the shipped level's shape
// (tests/fixtures/check: auto-named nodes, start chains that join before
// the dest's node, a crash path, info_null entities sharing node names in
// the top map), exactly the path's graph goes and every other byte stays;
// each way the graph cannot be taken out is refused, naming the entity and
// its line. Also what a prefab would replace, and the append's refusal
// while a placed prefab cannot be read.
#include "ops/hand_made.h"
#include "ops/map_ops.h"

#include "common/test_support.h"
#include "level/check.h"
#include "path/generator.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const size_t HEADER_BYTES = 99;  // of the golden prefab: what an append leaves out

// The fixture level copied into dir: top.map and prefabs/mp/heli_path.map.
struct shipped_level {
    temp_dir dir;
    std::string top, path_map, path_text;
    shipped_level()
    {
        fs::copy(fixture_dir() + "/check", dir.path, fs::copy_options::recursive);
        top = dir.file("top.map");
        path_map = dir.file("prefabs/mp/heli_path.map");
        path_text = read_file(path_map);
    }
};

// The map's header and entity blocks, each block from its "// entity N" line
// through the line break after its "}".
std::vector<std::string> blocks_of(const std::string &text)
{
    std::vector<std::string> blocks;
    size_t at = text.find("// entity ");
    blocks.push_back(text.substr(0, at));
    while (at != std::string::npos) {
        size_t next = text.find("// entity ", at + 1);
        blocks.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return blocks;
}

// The line of the "{" that opens the entity whose text holds what.
size_t line_of(const std::string &text, const std::string &what)
{
    size_t at = text.find(what);
    EXPECT_NE(std::string::npos, at) << what;
    size_t open = text.rfind("\n{\r\n", at);
    size_t line = 1;
    for (size_t i = 0; i <= open && i < text.size(); i++)
        line += text[i] == '\n';
    return line;
}

// "\"targetname\" \"NAME\"" as the fixture writes it.
std::string named(const char *name)
{
    return "\"targetname\" \"" + std::string(name) + "\"";
}

std::string appended_path()
{
    return "\r\n" + golden_prefab().substr(HEADER_BYTES);
}

const std::vector<std::string> shipped_names = {
    "heli_loop_start", "auto460", "auto461", "auto462", "auto463", "heli_dest", "auto470",
    "heli_start", "auto471", "auto472", "auto473", "heli_start", "auto474", "auto475",
    "heli_crash_start", "auto480", "auto481", "heli_leave", "heli_leave"};

// Plans the replace of map's path with hand_made and writes it: the
// operation's result, with what was reported.
int replace_hand_made(const std::string &map, std::vector<std::string> *names, std::vector<std::string> *messages)
{
    report_capture reports;
    std::unique_ptr<hp_replace_plan> plan;
    int planned = op_plan_replace(map.c_str(), nullptr, &plan, nullptr, true);
    if (planned == OP_DONE) {
        EXPECT_FALSE(plan->hand_made.empty());
        EXPECT_EQ(plan->names.size(), plan->removal.entities);
        *names = plan->names;
        if (!hp_write_replace(map.c_str(), *plan, 1))
            planned = OP_REFUSED;
    }
    *messages = reports.messages;
    return planned;
}

// --- What goes ---

// The shipped shape with entities of other kinds among the nodes (a light,
// a brush entity, a blank line, an info_null sharing a node's name, a last
// entity without a final line break): the 19 nodes go with the "//" line
// above each, everything else stays byte for byte, the new path follows.
TEST(HandMade, ExactlyThePathsGraphGoesAndEveryOtherByteStays)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    shipped_level lv;
    std::vector<std::string> blocks = blocks_of(lv.path_text);
    ASSERT_EQ(21u, blocks.size()) << "the header, the worldspawn and 19 nodes";
    const std::string light = "// a lamp\r\n{\r\n\"classname\" \"light\"\r\n\"origin\" \"0 0 0\"\r\n}\r\n";
    const std::string door = "// entity 20\r\n{\r\n\"classname\" \"script_brushmodel\"\r\n\"targetname\" \"door\"\r\n"
                             "// brush 0\r\n{\r\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\r\n}\r\n}\r\n";
    const std::string null = "// entity 21\r\n{\r\n\"classname\" \"info_null\"\r\n\"targetname\" \"auto470\"\r\n}";
    std::string map = blocks[0] + blocks[1] + blocks[2] + light;
    std::string kept = blocks[0] + blocks[1] + light;
    for (size_t k = 3; k < 7; k++)
        map += blocks[k];
    map += "\r\n" + door;
    kept += "\r\n" + door;
    for (size_t k = 7; k < blocks.size(); k++)
        map += blocks[k];
    map += null;
    kept += null;
    write_file(lv.path_map, map);
    const std::string top_text = read_file(lv.top);

    std::vector<std::string> names, messages;
    EXPECT_EQ(OP_DONE, replace_hand_made(lv.path_map, &names, &messages));
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(shipped_names, names);
    EXPECT_EQ(kept + appended_path(), read_file(lv.path_map));
    EXPECT_EQ(map, read_file(lv.path_map + ".bak"));
    EXPECT_EQ(top_text, read_file(lv.top)) << "the top map and its info_null entities are not touched";

    // The shipped level is clean with the generated path put in for its corners.
    hp.x1 = -2000, hp.y1 = 2000, hp.x2 = 2000, hp.y2 = -2000;
    ASSERT_NE(0, hp_create());
    write_file(lv.path_map, lv.path_text);
    EXPECT_EQ(OP_DONE, replace_hand_made(lv.path_map, &names, &messages));
    check_report report;
    ASSERT_EQ(1, check_level(lv.top.c_str(), nullptr, check_options(), &report)) << report.error;
    EXPECT_EQ("no problem found\n", check_report_text(report));
}

// A path of the top map with lights and info_null entities in a placed
// prefab: a light aimed at an info_null that shares a node's name keeps its
// link and stays; nothing of the prefab goes.
TEST(HandMade, ALightAimedAtAnInfoNullOfANodesNameStays)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    shipped_level lv;
    const std::string lights = "iwmap 4\r\n// entity 0\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n"
                               "// entity 1\r\n{\r\n\"classname\" \"light\"\r\n\"origin\" \"1100 100 900\"\r\n"
                               "\"target\" \"auto460\"\r\n}\r\n"
                               "// entity 2\r\n{\r\n\"classname\" \"info_null\"\r\n\"targetname\" \"auto460\"\r\n"
                               "\"origin\" \"1200 0 600\"\r\n}\r\n";
    write_file(lv.dir.file("prefabs/mp/lights.map"), lights);
    const std::string place = "// entity 20\r\n{\r\n\"classname\" \"misc_prefab\"\r\n"
                              "\"model\" \"prefabs/mp/lights.map\"\r\n\"origin\" \"0 0 0\"\r\n}\r\n";
    write_file(lv.path_map, lv.path_text + place);

    std::vector<std::string> names, messages;
    EXPECT_EQ(OP_DONE, replace_hand_made(lv.path_map, &names, &messages));
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(shipped_names, names);
    EXPECT_EQ(blocks_of(lv.path_text)[0] + blocks_of(lv.path_text)[1] + place + appended_path(),
              read_file(lv.path_map));
    EXPECT_EQ(lights, read_file(lv.dir.file("prefabs/mp/lights.map")));
}

// --- What refuses ---

// Each way the graph cannot be taken out: refused before anything is
// written, the message naming the entity and its line; the map and the
// files around it stay, and no backup is made.
TEST(HandMade, EachRefusalNamesTheEntityAndItsLine)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    struct row {
        const char *name;
        // Changes the level (lv.path_map is the map replaced); returns the
        // reason the refusal gives.
        std::string (*change)(shipped_level &lv);
    };
    static const row rows[] = {
        {"a node with a brush",
         [](shipped_level &lv) {
             std::string text = lv.path_text;
             const std::string after = named("auto472") + "\r\n";
             text.insert(text.find(after) + after.size(),
                         "// brush 0\r\n{\r\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk 64 64 0 0 0 0\r\n}\r\n");
             write_file(lv.path_map, text);
             return "the path node \"auto472\" on line " + std::to_string(line_of(text, named("auto472"))) +
                    " holds a brush or patch, and only \"script_origin\" point entities are taken out";
         }},
        {"a node of another class",
         [](shipped_level &lv) {
             std::string text = lv.path_text;
             size_t at = text.find(named("auto461"));
             text.replace(text.rfind("script_origin", at), 13, "script_model");
             write_file(lv.path_map, text);
             return "the path node \"auto461\" on line " + std::to_string(line_of(text, named("auto461"))) +
                    " is a \"script_model\", and only \"script_origin\" point entities are taken out";
         }},
        {"a node in another file",
         [](shipped_level &lv) {
             std::vector<std::string> blocks = blocks_of(lv.path_text);
             std::string text, end;
             for (const std::string &b : blocks)
                 (b.find(named("auto481")) != std::string::npos ? end : text) += b;
             text += "// entity 20\r\n{\r\n\"classname\" \"misc_prefab\"\r\n\"model\" \"prefabs/mp/crash_end.map\"\r\n"
                     "\"origin\" \"0 0 0\"\r\n}\r\n";
             write_file(lv.path_map, text);
             const std::string prefab = blocks[0] + blocks[1] + end;
             write_file(lv.dir.file("prefabs/mp/crash_end.map"), prefab);
             return "the path node \"auto481\" in " + lv.dir.file("prefabs/mp/crash_end.map") + " line " +
                    std::to_string(line_of(prefab, named("auto481"))) + " (placed by " + lv.path_map + " line " +
                    std::to_string(line_of(text, "prefabs/mp/crash_end.map")) +
                    " places \"prefabs/mp/crash_end.map\"): only the map's own entities are taken out";
         }},
        {"an entity outside the path leads to a node",
         [](shipped_level &lv) {
             const std::string text = lv.path_text + "// entity 20\r\n{\r\n\"classname\" \"script_origin\"\r\n" +
                                      named("watcher") + "\r\n\"target\" \"auto462\"\r\n}\r\n";
             write_file(lv.path_map, text);
             return "the path node \"auto462\" on line " + std::to_string(line_of(text, named("auto462"))) +
                    " is the target of \"watcher\" (script_origin) on line " +
                    std::to_string(line_of(text, named("watcher"))) + ", which is not part of the path";
         }},
        {"a light aimed at a node no info_null shares a name with",
         [](shipped_level &lv) {
             const std::string text = lv.path_text +
                                      "// entity 20\r\n{\r\n\"classname\" \"light\"\r\n\"target\" \"auto475\"\r\n}\r\n";
             write_file(lv.path_map, text);
             return "the path node \"auto475\" on line " + std::to_string(line_of(text, named("auto475"))) +
                    " is the target of the \"light\" on line " + std::to_string(line_of(text, "\"light\"")) +
                    ", which is not part of the path";
         }},
        {"a script_origin whose lookup finds a node past an info_null of its name",
         [](shipped_level &lv) {
             const std::string text = lv.path_text +
                                      "// entity 20\r\n{\r\n\"classname\" \"info_null\"\r\n" + named("auto463") +
                                      "\r\n}\r\n// entity 21\r\n{\r\n\"classname\" \"script_origin\"\r\n"
                                      "\"origin\" \"1 2 3\"\r\n\"target\" \"auto463\"\r\n}\r\n";
             write_file(lv.path_map, text);
             return "the path node \"auto463\" on line " + std::to_string(line_of(text, named("auto463"))) +
                    " is the target of the \"script_origin\" on line " +
                    std::to_string(line_of(text, "\"origin\" \"1 2 3\"")) + ", which is not part of the path";
         }},
        {"a node's name on an entity the roles do not lead to",
         [](shipped_level &lv) {
             const std::string text = lv.path_text + "// entity 20\r\n{\r\n\"classname\" \"script_origin\"\r\n" +
                                      named("heli_path_circle3") + "\r\n}\r\n";
             write_file(lv.path_map, text);
             return "the entity \"heli_path_circle3\" (script_origin) on line " +
                    std::to_string(line_of(text, named("heli_path_circle3"))) +
                    " is named as a path node but is not part of the path that the five roles lead to; the new "
                    "path would share its name";
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        shipped_level lv;
        const std::string why = r.change(lv);
        const std::string before = read_file(lv.path_map), top = read_file(lv.top);
        std::vector<std::string> names, messages;
        EXPECT_EQ(OP_REFUSED, replace_hand_made(lv.path_map, &names, &messages));
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ("The map's path was placed by hand and cannot be replaced: " + why + ". Nothing was changed.\n\n" +
                      lv.path_map,
                  messages[0]);
        EXPECT_EQ(before, read_file(lv.path_map));
        EXPECT_EQ(top, read_file(lv.top));
        EXPECT_FALSE(exists(lv.path_map + ".bak"));
    }
}

// Without being allowed, a hand-placed path refuses with the finder's
// reason and names --hand-made; a top map whose path lies in a placed
// prefab names that prefab and the command to run there, settings given
// and --prefabs included.
TEST(HandMade, RefusalsPointToTheCommandThatReplacesThePath)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    shipped_level lv;
    report_capture reports;
    std::unique_ptr<hp_replace_plan> plan;
    EXPECT_EQ(OP_REFUSED, op_plan_replace(lv.path_map.c_str(), nullptr, &plan, nullptr));
    EXPECT_EQ(OP_REFUSED, op_plan_replace(lv.top.c_str(), nullptr, &plan, nullptr, true));
    hp.zmax = 700, hp.x1 = -2000;
    const std::string root = lv.dir.path;
    EXPECT_EQ(OP_REFUSED, op_plan_replace(lv.top.c_str(), root.c_str(), &plan, nullptr));
    const std::string where = lv.path_map + " line " + std::to_string(line_of(lv.path_text, named("heli_loop_start"))) +
                              " (placed by " + lv.top + " line 33 places \"prefabs/mp/heli_path.map\")";
    EXPECT_EQ((std::vector<std::string>{
                  "The map holds a helicopter path that this tool did not write: the path node \"heli_loop_start\" "
                  "on line 9 leads to \"auto460\", which is not a node of this tool's path; replace --hand-made "
                  "replaces a path placed by hand. Nothing was changed.\n\n" + lv.path_map,
                  "The level's heli path lies inside the prefab " + where +
                      ", where it was placed by hand; run replace on that file: tessaline replace " + lv.path_map +
                      " --hand-made\nNothing was changed.\n\n" + lv.top,
                  "The level's heli path lies inside the prefab " + lv.path_map + " line 9 (placed by " + lv.top +
                      " line 33 places \"prefabs/mp/heli_path.map\"), where it was placed by hand; run replace on "
                      "that file: tessaline replace " + lv.path_map + " --hand-made --prefabs " + root +
                      " --x1 -2000 --zmax 700\nNothing was changed.\n\n" + lv.top,
              }),
              reports.messages);
    EXPECT_EQ(lv.path_text, read_file(lv.path_map));
}

TEST(HandMade, NamesAreAbbreviatedWhenMany)
{
    EXPECT_EQ("", op_names_text({}));
    EXPECT_EQ("a, b", op_names_text({"a", "b"}));
    EXPECT_EQ("a, b, and 1 more", op_names_text({"a", "b", "c"}, 2));
    EXPECT_EQ("heli_loop_start, auto460, auto461, auto462, auto463, heli_dest, auto470, heli_start, and 11 more",
              op_names_text(shipped_names));
}

TEST(HandMade, CommandWordsAreQuotedWhereTheyMustBe)
{
    init_hp();
    EXPECT_EQ("tessaline replace prefabs/mp/heli_path.map", op_replace_command("prefabs/mp/heli_path.map", false, nullptr));
    EXPECT_EQ("tessaline replace \"C:\\my maps\\geo.map\" --hand-made --prefabs \"my root\"",
              op_replace_command("C:\\my maps\\geo.map", true, "my root"));
}

// --- What a prefab would replace ---

TEST(FileKind, TellsAMapAndItsCounts)
{
    temp_dir dir;
    struct row {
        const char *name;
        std::string bytes;  // null-free; "-" for nothing there
        int result;
        bool is_map;
        size_t entities, placements;
    };
    const std::string shipped_top = read_file(fixture_dir() + "/check/top.map");
    const row rows[] = {
        {"nothing there", "-", 0, false, 0, 0},
        {"the shipped top map", shipped_top, 1, true, 11, 1},
        {"a map without placements", "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n", 1, true, 1, 0},
        {"no iwmap line", "{\n\"classname\" \"worldspawn\"\n}\n", 1, false, 0, 0},
        {"a map the reader refuses", "iwmap 4\n{\n\"classname\" \"worldspawn\"\n", 1, false, 0, 0},
        {"a text", "hello\n", 1, false, 0, 0},
        {"an empty file", "", 1, false, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.file("x.map");
        std::remove(path.c_str());
        if (r.bytes != "-")
            write_file(path, r.bytes);
        op_file_kind kind;
        kind.entities = 99;
        EXPECT_EQ(r.result, op_file_kind_of(path.c_str(), &kind));
        EXPECT_EQ(r.is_map, kind.is_map);
        EXPECT_EQ(r.entities, kind.entities);
        EXPECT_EQ(r.placements, kind.placements);
    }
    op_file_kind kind;
    EXPECT_EQ(0, op_file_kind_of(dir.path.c_str(), &kind)) << "a folder";
}

// --- The append while a prefab cannot be read ---

TEST(AppendUnread, APrefabThatCannotBeReadIsNamedForTheQuestion)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    shipped_level lv;
    fs::remove(lv.path_map);
    const std::string top = read_file(lv.top);
    report_capture reports;
    std::vector<std::string> unread;
    EXPECT_EQ(OP_UNREAD_PREFABS, op_check_append(lv.top.c_str(), nullptr, nullptr, false, &unread));
    EXPECT_EQ((std::vector<std::string>{lv.top + " line 33 places \"prefabs/mp/heli_path.map\""}), unread);
    EXPECT_TRUE(reports.messages.empty()) << "the caller asks";
    EXPECT_EQ(OP_REFUSED, op_check_append(lv.top.c_str(), nullptr, nullptr));
    EXPECT_EQ(OP_REFUSED, op_append(lv.top.c_str(), nullptr, nullptr, false));
    ASSERT_EQ(2u, reports.messages.size());
    EXPECT_EQ("The level's heli path may lie in a prefab that cannot be read (see the warnings): " + lv.top +
                  " line 33 places \"prefabs/mp/heli_path.map\". Nothing was written; append --force appends the "
                  "path all the same.\n\n" + lv.top,
              reports.messages[1]);
    EXPECT_EQ(reports.messages[0], reports.messages[1]);
    EXPECT_EQ(top, read_file(lv.top));

    EXPECT_EQ(OP_DONE, op_check_append(lv.top.c_str(), nullptr, nullptr, true, &unread));
    EXPECT_EQ(OP_DONE, op_append(lv.top.c_str(), nullptr, nullptr, false, true));
    EXPECT_EQ(top + appended_path(), read_file(lv.top));
}

} // namespace
