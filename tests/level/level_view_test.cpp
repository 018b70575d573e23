// The level's top view from fixture trees written into a temp folder: a box
// placed through a prefab at yaw 45, entities and materials that are not
// drawn, rejected blocks counted into one warning, the ground beneath a point,
// and the ground beneath a few points found without the whole view.
#include "level/level_view.h"

#include "common/test_support.h"
#include "level_text.h"

#include <gtest/gtest.h>

#include <cmath>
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
    ASSERT_EQ(1, level_read((std::string(dir.path) + "/top.map").c_str(), nullptr, &out->lv, &error)) << error;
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
    const std::string prefix = "2 brushes and patches could not be drawn; the first: " +
                               dir.path + "/p.map:4: ";
    EXPECT_EQ(prefix, l.warnings[0].substr(0, prefix.size())) << l.warnings[0];
    EXPECT_NE(std::string::npos, l.warnings[0].find("fewer than four faces")) << l.warnings[0];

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
