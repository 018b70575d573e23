// Tests of 'tessaline preview': the file it writes, its --size rule, and
// the failures that leave no file behind.
#include "cli_test.h"

#include "common/test_support.h"
#include "level/check.h"
#include "level/game_walk.h"
#include "level/level.h"
#include "level/level_view.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "preview/explain.h"
#include "preview/geometry.h"
#include "preview/svg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The document for the current hp at the given size, built in memory.
std::string expected_svg(int32_t width, int32_t height)
{
    // The document depends on the global hp, so the caller sets that first. hp_create then has to
    // run before the geometry is computed, as it builds the nodes from hp. The static object is
    // filled anew by each call.
    static pv_geometry g;
    EXPECT_NE(0, hp_create());
    preview_geometry(hp, nodes, width, height, struct_arrow, &g);
    return preview_svg_string(g, nodes, width, height);
}

TEST(CliPreview, WritesThePreviewOfTheSettings)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");

    cli_result r = run_cli({"preview", path.c_str()});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    // The expected document is built from the same globals, so they go back to the defaults here;
    // values left from earlier work would give another picture.
    init_hp();
    // 884 by 612 is the size the command uses when no --size is given.
    std::string defaults = expected_svg(884, 612);
    EXPECT_EQ(defaults, read_file(path));
    // A fixed piece of the text, with the frame at 407,94 and 423 units on each side. It still
    // fails if the drawing code changes for the command and for the expected document alike.
    EXPECT_NE(std::string::npos, defaults.find("<rect class=\"frame\" x=\"407\" y=\"94\" width=\"423\" height=\"423\"/>"));

    // Options stand before and after the file name and in both spellings. --force is needed
    // because the first run left its file at this path.
    r = run_cli({"preview", "--size=1000x5", path.c_str(), "--x1", "-3000", "--nodes-circle=3", "--size", "1200x700",
                 "--force"});
    EXPECT_EQ(0, r.status) << r.err;
    init_hp();
    hp.x1 = -3000;
    hp.nodes_circle = 3;
    std::string changed = expected_svg(1200, 700);  // the last --size counts
    EXPECT_EQ(changed, read_file(path));
    // Without this check the test could pass even if the settings had no effect on the drawing at
    // all.
    EXPECT_NE(defaults, changed);
}

TEST(CliPreview, SizeBoundsAreAccepted)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");
    struct size_case {
        const char *text;
        int32_t width, height;
    };
    // Both ends of the range are valid, also in one dimension alone. Leading zeros do not mean
    // octal: 0612 is 612, not 394. "0x0" is width 0 and height 0, not a hexadecimal number.
    const size_case cases[] = {
        {"0x0", 0, 0}, {"65535x65535", 65535, 65535}, {"310x20", 310, 20}, {"00884x0612", 884, 612}, {"1x65535", 1, 65535},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one file, so from the second on the write needs --force.
        cli_result r = run_cli({"preview", path.c_str(), "--size", c.text, "--force"});
        EXPECT_EQ(0, r.status) << r.err;
        init_hp();
        EXPECT_EQ(expected_svg(c.width, c.height), read_file(path));
    }
}

TEST(CliPreview, MalformedSizeIsAUsageError)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");
    // The list covers a missing number, a third part, a capital X, signs, blanks, 65536 as the
    // first value past the range, and one too large for 32 bits. "0x1e3" fails because 1e3, the
    // height, is not made of digits alone.
    for (const char *size : {"", "884", "884x", "x612", "884x612x", "884X612", "-1x612", "+884x612", "884x-612",
                             " 884x612", "884 x612", "65536x612", "884x65536", "99999999999x1", "0x1e3"}) {
        SCOPED_TRACE(size);
        cli_result r = run_cli({"preview", path.c_str(), "--size", size});
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("", r.out);
        // The refused text is quoted as it was given, blanks included, and an empty value shows as
        // two quote marks with nothing between.
        EXPECT_EQ(std::string("tessaline: --size '") + size +
                      "' refused: must be WIDTHxHEIGHT, each a whole number from 0 to 65535\n",
                  r.err);
        EXPECT_FALSE(exists(path));
    }
    // The size is consumed as the option's value, so no argument is left to serve as the file
    // name.
    cli_result r = run_cli({"preview", "--size", "884x612"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("tessaline: 'preview' needs a file name (try 'tessaline --help')\n", r.err);
}

TEST(CliPreview, FailuresWriteNothing)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");

    // A path past the node table: a refused value, exit 2, and no file.
    cli_result r = run_cli({"preview", path.c_str(), "--nodes-circle", "251"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("tessaline: --nodes-circle '251' refused: must be at most 235 with 5 approach nodes\n", r.err);
    EXPECT_FALSE(exists(path));

    // The folder in the path does not exist and is not created for the caller. The settings are
    // fine, so this is a failed write with status 1 and not a usage error.
    std::string missing = dir.file("no-such-folder/out.svg");
    r = run_cli({"preview", missing.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tessaline: Error opening file for writing (2: No such file or directory)\n\n" + missing + "\n", r.err);
    EXPECT_FALSE(exists(missing));
}

} // namespace

namespace {

// The level's polygons of an SVG document, each as its points and the fill
// of the level group that holds it.
struct svg_polygon {
    // Whole numbers in the order they are written, so they can be compared one by one with the
    // computed points.
    std::vector<std::pair<int, int>> points;
    std::string fill;
};

// Scans the text without an XML parser, so it relies on the exact order of the attributes. Groups
// of class "level outside" do not match, because the closing quote has to follow "level" directly.
std::vector<svg_polygon> level_polygons_of(const std::string &svg)
{
    std::vector<svg_polygon> out;
    const std::string group = "<g class=\"level\" fill=\"", open = "<polygon points=\"";
    for (size_t at = svg.find(group); at != std::string::npos; at = svg.find(group, at + 1)) {
        size_t fill = at + group.size();
        std::string grey = svg.substr(fill, svg.find('"', fill) - fill);
        size_t close = svg.find("</g>", at);
        // The end of the group bounds the search, so a polygon of a later group is not given this
        // fill. When no polygon is left, find returns npos, which is never below close, and the
        // loop ends.
        for (size_t p = svg.find(open, at); p < close; p = svg.find(open, p + 1)) {
            svg_polygon polygon;
            polygon.fill = grey;
            size_t i = p + open.size();
            size_t end = svg.find('"', i);
            while (i < end) {
                int x, y, used = 0;
                // The %n conversion reports how many characters were read and is not counted in
                // the result, so 2 means both numbers were found. For "12,34 56,78" used is 5, the
                // blank is skipped, and the next round starts at 56.
                if (std::sscanf(svg.c_str() + i, "%d,%d%n", &x, &y, &used) != 2)
                    break;
                polygon.points.push_back({x, y});
                i += (size_t)used;
                while (i < end && svg[i] == ' ')
                    i++;
            }
            out.push_back(polygon);
        }
    }
    return out;
}

// Repeats one value for red, green and blue: 224 gives "#e0e0e0". The two digits per part keep
// small values at full width.
std::string grey_fill(unsigned char g)
{
    char text[32];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", g, g, g);
    return text;
}

// Writes a box as six planes: top, bottom, then the sides at x1, x0, y1 and y0. Seen from outside,
// the three points of each plane run clockwise, which tells the reader which side is solid;
// swapping two of them would turn that face around. Each lower bound must be below its upper one.
std::string box_brush(int x0, int y0, int x1, int y1, int z0, int z1)
{
    // The three points only fix a plane and are not corners of the box. The step of 64 just keeps
    // them off one line.
    auto face = [](int ax, int ay, int az, int bx, int by, int bz, int cx, int cy, int cz) {
        char text[160];
        std::snprintf(text, sizeof text, "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) brick 64 64 0 0 0 0\n", ax, ay, az, bx,
                      by, bz, cx, cy, cz);
        return std::string(text);
    };
    return "{\n" + face(0, 0, z1, 0, 64, z1, 64, 0, z1) + face(0, 0, z0, 64, 0, z0, 0, 64, z0) +
           face(x1, 0, 0, x1, 0, 64, x1, 64, 0) + face(x0, 0, 0, x0, 64, 0, x0, 0, 64) +
           face(0, y1, 0, 64, y1, 0, 0, y1, 64) + face(0, y0, 0, 0, y0, 64, 64, y0, 0) + "}\n";
}

TEST(CliPreview, LevelPolygonsAreThePreviewsNumbers)
{
    temp_dir dir;
    // The folder has to exist before the prefab is written into it. The top map names it as
    // prefabs/hut.map, relative to its own folder.
    std::filesystem::create_directories(dir.file("prefabs"));
    // A low box and a high one (the tower) in the top map, a box the tower
    // hides and one it hides in part, a prefab placed twice (once turned), a
    // brush that cannot be drawn, and a trigger.
    write_file(dir.file("prefabs/hut.map"), "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" +
                                                box_brush(-100, -60, 100, 60, 0, 200) + "{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk\n}\n}\n");
    // The tower covers 300 to 500 by 300 to 700 up to height 600. The box from 340 to 460 lies
    // wholly under it and disappears; the one from 450 to 600 sticks out and stays. The trigger
    // reaches 900, so it would be the last and darkest polygon if triggers were drawn.
    write_file(dir.file("top.map"), "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + box_brush(-900, -900, 900, 900, -16, 0) +
                                        box_brush(300, 300, 500, 700, 0, 600) + box_brush(340, 340, 460, 660, 0, 100) +
                                        box_brush(450, 100, 600, 400, 0, 300) + "}\n{\n\"classname\" \"trigger_hurt\"\n" +
                                        box_brush(-500, -500, 500, 500, 0, 900) +
                                        "}\n{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/hut.map\"\n"
                                        "\"origin\" \"-400 200 0\"\n}\n{\n\"classname\" \"misc_prefab\"\n"
                                        "\"model\" \"prefabs/hut.map\"\n\"origin\" \"-300 -500 0\"\n\"angles\" \"0 30 0\"\n}\n");
    std::string path = dir.file("out.svg");
    std::string top = dir.file("top.map");
    cli_result r = run_cli({"preview", path.c_str(), "--level", top.c_str()});
    // A brush that cannot be drawn costs a warning on the error stream, but the file is still
    // written and the status stays 0.
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    // Placed twice, the bad block counts once.
    EXPECT_EQ("tessaline: warning: 1 brush could not be drawn: 1 brush with no volume, at " + dir.file("prefabs/hut.map") +
                  ":12\n",
              r.err);

    level lv;
    std::string error;
    level_error failure;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &failure)) << failure.text;
    lv_top_view view;
    level_top_view(lv, &view, nullptr);
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_level expected;
    preview_level(hp, nodes, 884, 612, view, &expected);
    // The ground, the tower, the box partly under it, two huts; the box
    // under the tower is left out.
    ASSERT_EQ(5u, expected.polygons.size());
    EXPECT_EQ(1u, expected.hidden);

    std::string svg = read_file(path);
    std::vector<svg_polygon> got = level_polygons_of(svg);
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(expected.polygons.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        // The points of all polygons lie in one array, and each polygon names its own stretch by
        // first and count.
        const pv_level_polygon &e = expected.polygons[i];
        ASSERT_EQ(e.count, got[i].points.size());
        for (uint32_t k = 0; k < e.count; k++) {
            EXPECT_EQ(expected.points[e.first + k].x, got[i].points[k].first);
            EXPECT_EQ(expected.points[e.first + k].y, got[i].points[k].second);
        }
        EXPECT_EQ(grey_fill(e.grey), got[i].fill);
    }
    // Lowest first and lightest; the tower last and darkest; all before the frame.
    EXPECT_EQ("#e0e0e0", got.front().fill);
    EXPECT_EQ("#606060", got.back().fill);
    // SVG paints later elements over earlier ones. Comparing the last level group with the first
    // frame proves the order for all groups at once.
    EXPECT_LT(svg.rfind("class=\"level\""), svg.find("class=\"frame\""));
    // The rest of the document is the preview without a level.
    static pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    EXPECT_EQ(preview_svg_string(g, nodes, 884, 612, &expected), svg);
}

TEST(CliPreview, RolesAndTheLevelBeyondTheFrame)
{
    // A ground reaching past the default frame (corners -1000 .. 1000) on
    // the east, and a block wholly outside it to the north.
    temp_dir dir;
    write_file(dir.file("top.map"), "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + box_brush(-900, -900, 1500, 900, -16, 0) +
                                        box_brush(-200, 1100, 200, 1300, 0, 400) + "}\n");
    std::string path = dir.file("out.svg"), top = dir.file("top.map");
    // --roles stands between two other options and must not take --size as its value.
    cli_result r = run_cli({"preview", path.c_str(), "--level", top.c_str(), "--roles", "--size", "1000x700"});
    ASSERT_EQ(0, r.status) << r.err;

    level lv;
    level_error error;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &error)) << error.text;
    lv_top_view view;
    level_top_view(lv, &view, nullptr);
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_level inside, outside;
    // Given a second result, the function also collects what lies beyond the frame. The ground is
    // cut at the edge and counts on both sides, the block only outside, hence one polygon and two.
    preview_level(hp, nodes, 1000, 700, pv_fit, view, &inside, &outside);
    ASSERT_EQ(1u, inside.polygons.size());   // the ground; the block lies beyond the frame
    ASSERT_EQ(2u, outside.polygons.size());  // the ground's east part and the block
    static check_role roles[HP_MAX_NODES];
    // The roles are worked out from the finished nodes, so this has to follow hp_create.
    preview_roles(nodes, roles);
    static pv_geometry g;
    preview_geometry(hp, nodes, 1000, 700, struct_arrow, &g);
    pv_svg_extras extras;
    // The extras keep addresses and not copies, so outside and roles have to live until the
    // document is built.
    extras.outside = &outside;
    extras.roles = &roles;
    const std::string svg = read_file(path);
    EXPECT_EQ(preview_svg_string(g, nodes, 1000, 700, &inside, extras), svg);
    // The ground gets the lighter grey and the higher block the darker one. Both are clipped to
    // the area outside the frame, so they cannot cover the drawing within it.
    EXPECT_NE(std::string::npos, svg.find("<g class=\"level outside\" fill=\"#e8e8e8\" clip-path=\"url(#outside)\">"));
    EXPECT_NE(std::string::npos, svg.find("<g class=\"level outside\" fill=\"#a8a8a8\" clip-path=\"url(#outside)\">"));
    EXPECT_NE(std::string::npos, svg.find("<circle class=\"node crash\""));
    EXPECT_NE(std::string::npos, svg.find("<g class=\"legend\">"));

    // --roles alone: the roles without a level; a flag, no value.
    r = run_cli({"preview", path.c_str(), "--roles", "--force"});
    ASSERT_EQ(0, r.status) << r.err;
    // This run uses the default settings too, so the nodes and roles from above still hold; only
    // the size goes back to its default, and the geometry is computed again for it.
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    pv_svg_extras roles_only;
    roles_only.roles = &roles;
    EXPECT_EQ(preview_svg_string(g, nodes, 884, 612, nullptr, roles_only), read_file(path));
    // A flag given a value is a usage error, and so is the flag on a command that draws nothing.
    r = run_cli({"preview", path.c_str(), "--roles=yes", "--force"});
    EXPECT_EQ(2, r.status);
    r = run_cli({"print", "--roles"});
    EXPECT_EQ(2, r.status);
}

// The shipped level's shape: its hand-placed path, in the geometry prefab,
// lies beneath the new one as the game finds it from the five roles (the
// info_null entities of the top map sharing node names are none of it).
TEST(CliPreview, TheLevelsCurrentPathBeneathTheNewOne)
{
    const std::string top = fixture_dir() + "/check/top.map";
    temp_dir dir;
    const std::string path = dir.file("out.svg");
    cli_result r = run_cli({"preview", path.c_str(), "--level", top.c_str(), "--corners-from", top.c_str()});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);

    level lv;
    level_error error;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &error)) << error.text;
    lv_top_view view;
    level_top_view(lv, &view, nullptr);
    const current_path current_nodes = current_path_of(check_entities_of(lv));
    // The count is fixed first, so a change in how the path is found shows here and not as a
    // puzzling difference in the document.
    ASSERT_EQ(19u, current_nodes.nodes.size());
    for (const check_entity &e : current_nodes.nodes)
        EXPECT_EQ("script_origin", e.classname) << e.targetname;
    init_hp();
    // These are the corners that --corners-from reads from the map. They have to be set before
    // hp_create, which places the new path by them.
    hp.x1 = -2000, hp.y1 = 2000, hp.x2 = 2000, hp.y2 = -2000;
    ASSERT_NE(0, hp_create());
    pv_level inside, outside;
    preview_level(hp, nodes, 884, 612, pv_fit, view, &inside, &outside);
    pv_current current;
    // The old path goes through the same transform and area as the new one. With any other scale
    // or offset the two would not lie on each other as they do in the level.
    preview_current_path(preview_transform(hp, nodes, 884, 612, pv_fit), preview_area(884, 612), current_nodes,
                         &current);
    static pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    pv_svg_extras extras;
    extras.outside = &outside;
    extras.current = &current;
    extras.current_nodes = &current_nodes;
    const std::string svg = read_file(path);
    EXPECT_EQ(preview_svg_string(g, nodes, 884, 612, &inside, extras), svg);
    // The heli_start nodes and the leave nodes lie beyond the preview's
    // edges; the links toward the starts are cut there.
    size_t circles = 0, lines = 0;
    // Each search starts one character after the last hit, so every circle is counted once.
    for (size_t at = svg.find("<circle class=\"current\""); at != std::string::npos;
         at = svg.find("<circle class=\"current\"", at + 1))
        circles++;
    for (size_t at = svg.find("<line class=\"current\""); at != std::string::npos;
         at = svg.find("<line class=\"current\"", at + 1))
        lines++;
    // Of the 19 nodes found above, five lie beyond the edges, which leaves 14 circles. A link that
    // is cut at an edge still counts as a line.
    EXPECT_EQ(14u, circles);
    EXPECT_EQ(14u, lines);
    // The title carries the node's name, which makes it possible to tell which nodes were drawn:
    // one from the loop is there, the leave node is not.
    EXPECT_NE(std::string::npos, svg.find("r=\"3\"><title>auto460</title>"));
    EXPECT_EQ(std::string::npos, svg.find("r=\"3\"><title>heli_leave</title>"));
}

TEST(CliPreview, UnreadableLevelRefusesAndWritesNothing)
{
    temp_dir dir;
    std::string path = dir.file("out.svg");
    std::string missing = dir.file("missing.map");
    // The level is read before the output is opened, so an unreadable one leaves no empty or
    // partial file behind.
    cli_result r = run_cli({"preview", path.c_str(), "--level", missing.c_str()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find("tessaline: ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("missing.map")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path));

    r = run_cli({"preview", path.c_str(), "--level"});
    EXPECT_EQ(2, r.status);
    // print has no --level option, so the command line is refused with 2. Had the missing file
    // been looked at first, the status would be 1.
    r = run_cli({"print", "--level", missing.c_str()});
    EXPECT_EQ(2, r.status);
}

} // namespace
