// The level's top view from fixture trees written into a temp folder: a box
// placed through a prefab at yaw 45, entities and materials that are not
// drawn, rejected blocks counted into one warning, the ground beneath a point,
// and the ground beneath a few points found without the whole view.
#include "level/level_view.h"

#include "common/test_support.h"
#include "level_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <filesystem>
#include <map>

namespace {

std::string entity(const char *classname, const std::string &blocks, const std::string &keys = "")
{
    return "{\n\"classname\" \"" + std::string(classname) + "\"\n" + keys + blocks + "}\n";
}

std::string place(const std::string &model, const char *origin, const char *angles)
{
    return "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + model + "\"\n\"origin\" \"" + origin +
           "\"\n\"angles\" \"" + angles + "\"\n}\n";
}

// A 2 x 2 patch grid of one cell, x 0..64, y 0..32, z 8 and 40.
const char patch_block[] = "{\nmesh\n{\nground_dirt\nlightmap_gray\n2 2 16 8\n(\nv 0 0 8 t 0 0\nv 64 0 8 t 0 0\n)\n"
                           "(\nv 0 32 40 t 0 0\nv 64 32 40 t 0 0\n)\n}\n}\n";

struct loaded {
    level lv;
    lv_top_view view;
    std::vector<std::string> warnings;
    level_view_counts counts;
};

void load(const temp_dir &dir, loaded *out)
{
    std::string error;
    level_error failure;
    ASSERT_EQ(1, level_read((std::string(dir.path) + "/top.map").c_str(), nullptr, &out->lv, &failure)) << failure.text;
    out->counts = level_top_view(out->lv, &out->view, &out->warnings);
}

TEST(LevelView, BoxPlacedThroughAPrefabAtYaw45)
{
    temp_dir dir;
    write_tree(dir, {{"top.map", "iwmap 4\n" + entity("worldspawn", "") +
                                     place("prefabs/box.map", "100 200 10", "0 45 0")},
                     {"prefabs/box.map", "iwmap 4\n" + entity("worldspawn", brush_text(box_faces()))}});
    loaded l;
    load(dir, &l);
    EXPECT_TRUE(l.warnings.empty());
    ASSERT_EQ(1u, l.view.outlines.size());
    EXPECT_DOUBLE_EQ(138, l.view.outlines[0].top);
    // The box x -32..96, y 16..48 turned by 45 degrees about the prefab's
    // origin, then moved to (100, 200): counter-clockwise from the lowest.
    const double r = std::sqrt(2.0);
    const lv_point2 expected[] = {
        {100 - 24 * r, 200 - 8 * r}, {100 + 40 * r, 200 + 56 * r}, {100 + 24 * r, 200 + 72 * r}, {100 - 40 * r, 200 + 8 * r}};
    std::vector<lv_point2> got = outline_points(l.view, 0);
    ASSERT_EQ(4u, got.size());
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(expected[i].x, got[i].x, 1e-9);
        EXPECT_NEAR(expected[i].y, got[i].y, 1e-9);
    }
    double top = 0;
    EXPECT_EQ(1, level_ground_beneath(l.view, 100, 245, &top));
    EXPECT_DOUBLE_EQ(138, top);
    // Inside the unturned box but outside the turned one.
    EXPECT_EQ(0, level_ground_beneath(l.view, 100 + 90, 200 + 20, &top));
}

TEST(LevelView, TriggersAndToolBrushesAreLeftOutAndEachFileIsParsedOnce)
{
    temp_dir dir;
    std::string prefab = "iwmap 4\n" + entity("worldspawn", brush_text(box_faces()) + brush_text(box_faces("sky_village")) +
                                                                 patch_block) +
                         entity("trigger_multiple", brush_text(box_faces())) +
                         entity("TRIGGER_hurt", brush_text(box_faces())) +
                         entity("script_brushmodel", brush_text(box_faces("clip_metal")) + brush_text(box_faces()));
    write_tree(dir, {{"top.map", "iwmap 4\n" + entity("worldspawn", brush_text(box_faces())) +
                                     entity("trigger_use", brush_text(box_faces())) +
                                     place("p.map", "1000 0 0", "0 0 0") + place("p.map", "0 1000 0", "0 90 0")},
                     {"p.map", prefab}});
    loaded l;
    load(dir, &l);
    EXPECT_TRUE(l.warnings.empty());
    // Top map: its box. Each placement: box, patch cell, brush model's box.
    EXPECT_EQ(1u + 2 * 3, l.view.outlines.size());
    // Blocks parsed: the top map's one drawn entity, the prefab's five once.
    EXPECT_EQ(1u + 5, l.counts.blocks);
    EXPECT_EQ(l.view.outlines.size(), l.counts.outlines);
    // Sorted by top: the patch (top 40) first, then the boxes (128).
    EXPECT_DOUBLE_EQ(40, l.view.outlines[0].top);
    EXPECT_DOUBLE_EQ(128, l.view.outlines.back().top);
    double top;
    EXPECT_EQ(1, level_ground_beneath(l.view, 1000 + 10, 10, &top));  // patch of the first placement
    EXPECT_DOUBLE_EQ(40, top);
    EXPECT_EQ(1, level_ground_beneath(l.view, 1000 + 0, 30, &top));  // its box over the patch
    EXPECT_DOUBLE_EQ(128, top);
}

// A file placed again with the identical transform, directly or through
// other prefabs, adds nothing; any difference in place, turn or scale does.
TEST(LevelView, RepeatedPlacementsAddNothing)
{
    const std::string box = "iwmap 4\n" + entity("worldspawn", brush_text(box_faces()));
    const std::string patch = "iwmap 4\n" + entity("worldspawn", patch_block);
    struct row {
        const char *name;
        std::string top;
        size_t outlines;
    } rows[] = {
        {"twice at one place", place("box.map", "0 0 0", "0 0 0") + place("box.map", "0 0 0", "0 0 0"), 1},
        {"again after another file",
         place("box.map", "5 5 0", "0 0 0") + place("patch.map", "5 5 0", "0 0 0") + place("box.map", "5 5 0", "0 0 0"),
         2},
        {"through two prefabs to one place", place("a.map", "0 0 0", "0 0 0") + place("b.map", "0 0 0", "0 0 0"), 1},
        {"one unit apart", place("box.map", "0 0 0", "0 0 0") + place("box.map", "1 0 0", "0 0 0"), 2},
        {"only raised", place("box.map", "0 0 0", "0 0 0") + place("box.map", "0 0 1", "0 0 0"), 2},
        {"turned", place("box.map", "0 0 0", "0 0 0") + place("box.map", "0 0 0", "0 90 0"), 2},
        {"the same file twice among three", place("box.map", "0 0 0", "0 0 0") + place("box.map", "0 0 0", "0 0 0") +
                                                place("box.map", "0 0 0", "0 180 0"), 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir;
        write_tree(dir, {{"top.map", "iwmap 4\n" + entity("worldspawn", "") + r.top},
                         {"box.map", box},
                         {"patch.map", patch},
                         {"a.map", "iwmap 4\n" + entity("worldspawn", "") + place("box.map", "0 0 0", "0 0 0")},
                         {"b.map", "iwmap 4\n" + entity("worldspawn", "") + place("box.map", "0 0 0", "0 0 0")}});
        loaded l;
        load(dir, &l);
        EXPECT_EQ(r.outlines, l.view.outlines.size());
        EXPECT_EQ(r.outlines, l.counts.outlines);
        // No two outlines left are the same outline at the same height.
        for (size_t i = 0; i < l.view.outlines.size(); i++)
            for (size_t j = i + 1; j < l.view.outlines.size(); j++) {
                std::vector<lv_point2> a = outline_points(l.view, i), b = outline_points(l.view, j);
                bool same = a.size() == b.size() && l.view.outlines[i].top == l.view.outlines[j].top;
                for (size_t k = 0; same && k < a.size(); k++)
                    same = a[k].x == b[k].x && a[k].y == b[k].y;
                EXPECT_FALSE(same) << "outlines " << i << " and " << j;
            }
    }
}

TEST(LevelView, RejectedBlocksMakeOneWarning)
{
    temp_dir dir;
    // Line 3 opens a brush of three faces, then a patch whose grid is short.
    std::string bad_brush = "{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk\n( 0 0 9 ) ( 0 1 9 ) ( 1 0 9 ) caulk\n"
                            "( 0 0 0 ) ( 0 0 1 ) ( 1 0 0 ) caulk\n}\n";
    std::string bad_patch = "{\nmesh\n{\nground\nlightmap_gray\n1 1 16 8\n(\nv 0 0 0\n)\n}\n}\n";
    write_tree(dir, {{"top.map", "iwmap 4\n" + entity("worldspawn", brush_text(box_faces())) +
                                     place("p.map", "0 0 0", "0 0 0") + place("p.map", "500 0 0", "0 0 0")},
                     {"p.map", "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + bad_brush + bad_patch +
                                   brush_text(box_faces()) + "}\n"}});
    loaded l;
    load(dir, &l);
    EXPECT_EQ(2u, l.counts.rejected);
    EXPECT_EQ(1u + 2, l.view.outlines.size());
    ASSERT_EQ(1u, l.warnings.size());
    EXPECT_EQ("1 brush and 1 patch could not be drawn: 1 brush with no volume, at " + dir.path +
                  "/p.map:4; 1 patch with no area, at " + dir.path + "/p.map:14",
              l.warnings[0]);

    // Without a list the view is the same and nothing is written anywhere.
    lv_top_view again;
    level_view_counts counts = level_top_view(l.lv, &again, nullptr);
    EXPECT_EQ(2u, counts.rejected);
    EXPECT_EQ(l.view.outlines.size(), again.outlines.size());
}

// A wedge (its bounding box holds points it does not), boxes placed through
// a prefab turned by odd angles (and once far away), a patch, a trigger and
// a rejected block.
void write_mixed_level(const temp_dir &dir)
{
    // Triangle (0, 0), (200, 0), (0, 200), z 0..300.
    const std::vector<face3> wedge = {{{{0, 0, 300}, {0, 64, 300}, {64, 0, 300}}, "brick"},
                                      {{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, "brick"},
                                      side_face(0, 0, 200, 0), side_face(200, 0, 0, 200), side_face(0, 200, 0, 0)};
    const std::string bad_brush = "{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) caulk\n}\n";
    write_tree(dir, {{"top.map", "iwmap 4\n" + entity("worldspawn", brush_text(wedge) + bad_brush) +
                                     entity("trigger_hurt", brush_text(box_faces())) +
                                     place("p.map", "300 0 10", "0 45 0") + place("p.map", "300 0 0", "0 30 0") +
                                     place("p.map", "-200 -100 0", "0 0 0") + place("p.map", "5000 5000 0", "0 0 0")},
                     {"p.map", "iwmap 4\n" + entity("worldspawn", brush_text(box_faces()) + patch_block + bad_brush)}});
}

// The mixed level: the ground beneath each point of a grid, edges and
// corners included, is the whole view's to the bit, and so are the counts
// and the warning.
TEST(LevelView, TopsBeneathPointsAreThoseOfTheWholeView)
{
    temp_dir dir;
    write_mixed_level(dir);
    loaded l;
    load(dir, &l);
    ASSERT_EQ(1u, l.warnings.size());

    std::vector<lv_point2> points;
    for (double x = -260; x <= 420; x += 4)
        for (double y = -140; y <= 220; y += 4)
            points.push_back({x, y});
    // Exact corners and edges of the shapes, and points that are no numbers.
    for (lv_point2 p : {lv_point2{0, 0}, {200, 0}, {0, 200}, {100, 100}, {-232, -84}, {-104, -52}, {-136, -100}})
        points.push_back(p);
    points.push_back({NAN, 10});
    points.push_back({10, INFINITY});

    std::vector<int> found;
    std::vector<double> tops;
    std::vector<std::string> warnings = {"kept"};
    level_view_counts counts = level_tops_beneath(l.lv, points, &found, &tops, &warnings);
    EXPECT_EQ(l.counts.blocks, counts.blocks);
    EXPECT_EQ(l.counts.rejected, counts.rejected);
    EXPECT_EQ(l.counts.outlines - 2, counts.outlines);  // not the placement far from every point
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ("kept", warnings[0]);
    EXPECT_EQ(l.warnings[0], warnings[1]);
    ASSERT_EQ(points.size(), found.size());
    ASSERT_EQ(points.size(), tops.size());
    size_t beneath = 0;
    for (size_t i = 0; i < points.size(); i++) {
        double top = 0;
        int expected = level_ground_beneath(l.view, points[i].x, points[i].y, &top);
        SCOPED_TRACE(std::to_string(points[i].x) + " " + std::to_string(points[i].y));
        EXPECT_EQ(expected, found[i]);
        EXPECT_EQ(expected ? top : 0.0, tops[i]);
        beneath += expected;
    }
    // Both answers occur, among them inside the wedge's box but not the wedge.
    EXPECT_GT(beneath, 100u);
    EXPECT_LT(beneath, points.size() - 100);
    double top;
    EXPECT_EQ(0, level_ground_beneath(l.view, 150, 150, &top));
    EXPECT_EQ(1, level_ground_beneath(l.view, 50, 50, &top));
    EXPECT_DOUBLE_EQ(300, top);

    // No points: the blocks are still parsed and the rejects told.
    warnings.clear();
    counts = level_tops_beneath(l.lv, {}, &found, &tops, &warnings);
    EXPECT_EQ(l.counts.rejected, counts.rejected);
    EXPECT_EQ(0u, counts.outlines);
    EXPECT_EQ(l.warnings, warnings);
    EXPECT_TRUE(found.empty());
}

// --- The forms real maps are written in ---

// The level_forms fixture: top.map places prefabs/mp/forms.map at 1024 -512
// 0. Each form stands alone in its own square of 96 units (its centre
// below, in world units), as flat as its top: the ground beneath the centre
// is that top exactly when the form was read and placed whole.
struct form_row {
    const char *name;
    double x, y, top;
};

const form_row forms[] = {
    {"brush of the top map: layer and contents", -208, 48, 64},
    {"contents detail; before the planes", 1072, -464, 100},
    {"contents weaponClip; before the planes", 1200, -464, 110},
    {"contents nonColliding; among the planes", 1328, -464, 120},
    {"layer before the planes", 1456, -464, 130},
    {"layer with spaces and / among the planes", 1584, -464, 140},
    {"guid before the planes", 1712, -464, 150},
    {"guid, layer and contents together", 1840, -464, 160},
    {"decimals in plane points", 1968, -464, 170.5},
    {"exponents in plane points", 2096, -464, 180},
    {"mesh", 2224, -464, 200},
    {"curve", 2352, -464, 210},
    {"smoothing", 2480, -464, 220},
    {"contents in a patch", 2608, -464, 230},
    {"layer in a patch", 2736, -464, 240},
    {"toolFlags splitGeo;", 2864, -464, 250},
    {"bare toolFlags;", 2992, -464, 260},
    {"all four optional lines", 3120, -464, 270},
    {"all four in another order", 3248, -464, 280},
    {"guid before mesh", 3376, -464, 290},
    {"vertex with a colour", 3504, -464, 300},
    {"vertex with a flag", 3632, -464, 310},
    {"vertex with a colour and a flag", 3760, -464, 320},
    {"decimals and exponents in vertices", 3888, -464, 330},
};

std::string forms_dir()
{
    return fixture_dir() + "/level_forms";
}

// The fixture is written as the game's maps are: every line ends in CR LF.
TEST(LevelForms, FixtureIsCrLf)
{
    for (const char *name : {"top.map", "top_invalid.map", "prefabs/mp/forms.map", "prefabs/mp/forms_invalid.map"}) {
        SCOPED_TRACE(name);
        std::string text = read_file(forms_dir() + "/" + name);
        ASSERT_FALSE(text.empty());
        size_t breaks = 0;
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] == '\n') {
                breaks++;
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "at byte " << i;
            }
        EXPECT_EQ('\n', text.back());
        EXPECT_GT(breaks, 10u);
    }
}

TEST(LevelForms, EveryShapeWithVolumeIsDrawn)
{
    level lv;
    level_error error;
    ASSERT_EQ(1, level_read((forms_dir() + "/top.map").c_str(), nullptr, &lv, &error)) << error.text;
    EXPECT_TRUE(lv.warnings.empty());
    lv_top_view view;
    std::vector<std::string> warnings;
    level_view_counts counts = level_top_view(lv, &view, &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    // Nothing lost: each form one block, and each drawn, a brush as one
    // outline, a 3 x 3 patch as four cells.
    const size_t brushes = 10, patches = 14;
    EXPECT_EQ(std::size(forms), brushes + patches);
    EXPECT_EQ(brushes + patches, counts.blocks);
    EXPECT_EQ(0u, counts.rejected);
    EXPECT_EQ(brushes + 4 * patches, counts.outlines);
    std::vector<lv_point2> centres;
    for (const form_row &f : forms) {
        SCOPED_TRACE(f.name);
        double top = 0;
        ASSERT_EQ(1, level_ground_beneath(view, f.x, f.y, &top));
        EXPECT_EQ(f.top, top);
        // Each form fills its square of 96 units, and only that.
        EXPECT_EQ(1, level_ground_beneath(view, f.x - 47, f.y + 47, &top));
        EXPECT_EQ(0, level_ground_beneath(view, f.x + 60, f.y, &top));
        centres.push_back({f.x, f.y});
    }
    // The path check's way to the ground sees the same.
    std::vector<int> found;
    std::vector<double> tops;
    warnings.clear();
    counts = level_tops_beneath(lv, centres, &found, &tops, &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(0u, counts.rejected);
    for (size_t i = 0; i < std::size(forms); i++) {
        SCOPED_TRACE(forms[i].name);
        EXPECT_EQ(1, found[i]);
        EXPECT_EQ(forms[i].top, tops[i]);
    }
}

// forms_invalid.map beside it: each block broken in its geometry alone,
// among lines of every kind, and one of each kind drawn; top_invalid.map
// adds a brush of two faces and places it.
TEST(LevelForms, BrokenGeometryIsCountedByCause)
{
    const std::string top = forms_dir() + "/top_invalid.map", prefab = forms_dir() + "/prefabs/mp/forms_invalid.map";
    level lv;
    level_error error;
    ASSERT_EQ(1, level_read(top.c_str(), nullptr, &lv, &error)) << error.text;
    lv_top_view view;
    std::vector<std::string> warnings;
    level_view_counts counts = level_top_view(lv, &view, &warnings);
    EXPECT_EQ(11u, counts.blocks);
    EXPECT_EQ(9u, counts.rejected);
    EXPECT_EQ(1u + 4, counts.outlines);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("5 brushes and 4 patches could not be drawn: 3 brushes with no volume, the first at " + top +
                  ":9; 1 brush with a number that cannot be read, at " + prefab +
                  ":30; 1 brush with a coordinate beyond 1000000, at " + prefab + ":41; 1 patch with no area, at " +
                  prefab + ":131; 2 patches whose rows do not match their size lines, the first at " + prefab +
                  ":62; 1 patch with a number that cannot be read, at " + prefab + ":114",
              warnings[0]);
    std::vector<int> found;
    std::vector<double> tops;
    std::vector<std::string> again;
    level_tops_beneath(lv, {{560, 48}}, &found, &tops, &again);
    EXPECT_EQ(warnings, again);
    ASSERT_EQ(1, found[0]);
    EXPECT_EQ(64, tops[0]);
}

// The mixed level: the tallest shape inside boxes of every kind (round
// everything, on one shape's corner, touching edges, inside the wedge's
// bounds but off the wedge, nowhere) is the whole view's to the bit, with
// fewer outlines built, and the same counts and warning.
TEST(LevelView, TallestInsideABoxIsThatOfTheWholeView)
{
    temp_dir dir;
    write_mixed_level(dir);
    loaded l;
    load(dir, &l);
    const struct {
        const char *name;
        double box[4];
    } boxes[] = {
        {"round everything", {-1e6, -1e6, 1e6, 1e6}},
        {"on the wedge's corner", {-10, -10, 1, 1}},
        {"inside the wedge's bounds, off the wedge", {150, 150, 200, 200}},
        {"touching the unturned box's edge from outside", {-104, -84, -50, -60}},
        {"over the turned boxes only", {250, -100, 400, 100}},
        {"far away", {-9000, -9000, -8000, -8000}},
        {"no area", {50, 50, 50, 60}},
    };
    int found_any = 0, missed_any = 0;
    for (const auto &b : boxes) {
        SCOPED_TRACE(b.name);
        double expected_top = 0, top = 0;
        const int expected = lv_tallest_inside(l.view, b.box[0], b.box[1], b.box[2], b.box[3], &expected_top);
        int found = -1;
        std::vector<std::string> warnings;
        level_view_counts counts = level_tallest_inside(l.lv, b.box[0], b.box[1], b.box[2], b.box[3], &found, &top,
                                                        &warnings);
        EXPECT_EQ(expected, found);
        if (expected) {
            EXPECT_EQ(expected_top, top);
        }
        EXPECT_EQ(l.counts.blocks, counts.blocks);
        EXPECT_EQ(l.counts.rejected, counts.rejected);
        EXPECT_LT(counts.outlines, l.counts.outlines);
        EXPECT_EQ(l.warnings, warnings);
        found_any += expected;
        missed_any += !expected;
    }
    EXPECT_GT(found_any, 2);
    EXPECT_GT(missed_any, 2);
}

} // namespace
