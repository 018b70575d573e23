// Tests of the block parser: vertices of a box, a wedge and an eight-sided
// column worked out by hand, flags and comments, tool materials, patches in
// both kinds, lines a shape does not need stepped over wherever they stand,
// every degenerate block rejected with its cause and line, and near-
// duplicate faces.
#include "level/shapes.h"

#include "level_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Every expected vertex matches one actual vertex within tolerance, and
// none is left over, whatever order they came in.
void expect_vertices(const std::vector<lv_vec3> &expected, const std::vector<lv_vec3> &actual, double tolerance = 0)
{
    // The count is compared first: once the sizes agree and no actual vertex can be used twice,
    // finding every expected one also proves that none is left over. A mismatch here returns from
    // this helper alone, and the calling test goes on.
    ASSERT_EQ(expected.size(), actual.size());
    // Marks the actual vertices already paired off, so two expected corners lying within the
    // tolerance of one actual vertex cannot both claim it.
    std::vector<bool> used(actual.size(), false);
    for (const lv_vec3 &e : expected) {
        bool found = false;
        // Takes the first unused vertex that fits, not the nearest. That is enough while the
        // tolerance stays far below the distance between two corners. With the default tolerance
        // of 0 the coordinates must be equal, and a NaN coordinate matches nothing because every
        // comparison with it is false.
        for (size_t i = 0; i < actual.size() && !found; i++)
            if (!used[i] && std::fabs(e.x - actual[i].x) <= tolerance && std::fabs(e.y - actual[i].y) <= tolerance &&
                std::fabs(e.z - actual[i].z) <= tolerance)
                used[i] = found = true;
        EXPECT_TRUE(found) << "no vertex at " << e.x << " " << e.y << " " << e.z;
    }
}

// The eight combinations of the bounds, x changing slowest and z fastest: first (x0, y0, z0), then
// (x0, y0, z1), last (x1, y1, z1). Callers compare through expect_vertices, so the order does not
// matter to them.
std::vector<lv_vec3> box_corners(double x0, double x1, double y0, double y1, double z0, double z1)
{
    std::vector<lv_vec3> v;
    for (double x : {x0, x1})
        for (double y : {y0, y1})
            for (double z : {z0, z1})
                v.push_back({x, y, z});
    return v;
}

// --- Brushes ---

TEST(LevelBrush, BoxGivesItsEightCornersExactly)
{
    lv_shape s = parse_text(brush_text(box_faces()));
    EXPECT_EQ(LV_BRUSH, s.kind);
    EXPECT_TRUE(s.drawn);
    EXPECT_EQ(1u, s.line);
    EXPECT_EQ(0, s.rows);
    // No tolerance is given, so the corners must come out exact. The planes here are all square to
    // the axes and at whole coordinates.
    expect_vertices(box_corners(-32, 96, 16, 48, 0, 128), s.points);
}

TEST(LevelBrush, FacesInAnyOrderWithFlagsAndComments)
{
    std::vector<face3> faces = box_faces();
    // With the list reversed the -y face comes first and the top last.
    std::reverse(faces.begin(), faces.end());
    // Comment, indentation, blank line and mixed line ends stand in one text. The brace is on the
    // second line, after the comment, which is why the shape's line below is 2 and not 1.
    std::string text = "// brush 7\n{\r\n  contents detail;\r\ntoolFlags splitGeo;\n// a comment\n\n";
    for (const face3 &f : faces)
        text += "\t" + face_line(f);
    text += "}\n";
    lv_shape s = parse_text(text);
    EXPECT_EQ(2u, s.line);
    expect_vertices(box_corners(-32, 96, 16, 48, 0, 128), s.points);
}

// A brush of five faces: there is no +x face, because the slanted one meets the bottom at x = 128
// and closes that side by itself.
TEST(LevelBrush, WedgeWithASlantedTop)
{
    // z <= 64 - x / 2: the slanted face runs from (0, y, 64) down to (128, y, 0).
    std::vector<face3> faces = {
        {{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, "caulk"},      // bottom
        {{{0, 0, 0}, {0, 64, 0}, {0, 0, 64}}, "caulk"},      // -x
        {{{0, 64, 0}, {64, 64, 0}, {0, 64, 64}}, "caulk"},   // +y
        {{{0, 0, 0}, {0, 0, 64}, {64, 0, 0}}, "caulk"},      // -y
        {{{0, 0, 64}, {0, 64, 64}, {128, 0, 0}}, "grass"},   // slanted
    };
    // For the slanted face (p3 - p1) x (p2 - p1) is (128, 0, -64) x (0, 64, 0) = (4096, 0, 8192),
    // which points up and towards +x, out of the wedge. Its plane is x + 2z = 128, so the top edge
    // at x = 0 lies at z = 64 and the lower edge at z = 0 lies at x = 128.
    lv_shape s = parse_text(brush_text(faces));
    expect_vertices({{0, 0, 0}, {0, 64, 0}, {128, 0, 0}, {128, 64, 0}, {0, 0, 64}, {0, 64, 64}}, s.points, 1e-9);
}

TEST(LevelBrush, EightSidedColumn)
{
    // The outline runs counter-clockwise seen from above, as side_face needs for its normals to
    // point outwards. Listed the other way round, the sides would face into the column.
    const double corners[8][2] = {{32, 0}, {96, 0}, {128, 32}, {128, 96}, {96, 128}, {32, 128}, {0, 96}, {0, 32}};
    std::vector<face3> faces;
    // The % 8 joins the last corner back to the first: side 7 runs from (0, 32) to (32, 0).
    for (int i = 0; i < 8; i++)
        faces.push_back(side_face(corners[i][0], corners[i][1], corners[(i + 1) % 8][0], corners[(i + 1) % 8][1]));
    // The side faces were given points at z 0 and 64, but each stands for an unbounded plane. The
    // column's height, -8 to 256, therefore comes from this face and the next alone.
    faces.push_back({{{0, 0, 256}, {0, 64, 256}, {64, 0, 256}}, "brick"});
    faces.push_back({{{0, 0, -8}, {64, 0, -8}, {0, 64, -8}}, "brick"});
    lv_shape s = parse_text(brush_text(faces));
    // Each of the eight outline corners appears once at the bottom and once at the top, 16
    // vertices in all.
    std::vector<lv_vec3> expected;
    for (const auto &c : corners)
        for (double z : {-8.0, 256.0})
            expected.push_back({c[0], c[1], z});
    expect_vertices(expected, s.points, 1e-9);
}

TEST(LevelBrush, DecimalAndExponentCoordinates)
{
    std::vector<face3> faces = box_faces();
    std::string text = brush_text(faces);
    // -32 as "-3.2e1", 96 as "96.0", 128 as "1.28E+002", 0 as "-0".
    auto replace_all = [&](const std::string &from, const std::string &to) {
        // The search resumes behind the text just put in, so the loop ends even if the replacement
        // contains the pattern.
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    };
    // The parenthesis and spaces in the patterns pin down a whole coordinate at one end of a
    // point. This pattern touches a first coordinate and \" 128 )\" a last one, while the numbers
    // after the material stay as they are.
    replace_all("( -32 ", "( -3.2e1 ");
    replace_all("( 96 ", "( 96.0 ");
    replace_all(" 128 )", " 1.28E+002 )");
    replace_all("( 0 0 0 )", "( -0 0 0.0 )");
    lv_shape s = parse_text(text);
    // Compared without tolerance: each spelling has to yield the same double as the plain integer,
    // and -0 has to act as 0.
    expect_vertices(box_corners(-32, 96, 16, 48, 0, 128), s.points);
}

// A face's numbers are read straight off the line: short ones in one loop,
// long or exponent ones digit by digit. Every spelling of -32 gives the
// same corners, a number glued to a parenthesis ends there, and a number
// followed by anything else is none.
TEST(LevelBrush, EverySpellingOfANumberReadsTheSame)
{
    struct row {
        const char *name;
        const char *face;  // the -x face's first point, for "( -32 0 0 )"
        bool read;
    };
    // The rows that read all name -32 or round to it. The long run of nines differs from 32 by far
    // less than the gap between neighbouring doubles there, about 3.6e-15, so the nearest double
    // is -32 itself. The rows that do not read have to reject the whole brush, not just drop the
    // face, since the remaining five faces would otherwise give another reason.
    const row rows[] = {
        {"plain", "( -32 0 0 )", true},
        {"leading zeros", "( -032 0 0 )", true},
        {"fraction", "( -32.000 0 0 )", true},
        {"18 digits", "( -32.0000000000000000 0 0 )", true},
        {"19 digits", "( -32.00000000000000000 0 0 )", true},
        {"22 leading zeros", "( -0000000000000000000000032 0 0 )", true},
        {"nines past a double", "( -31.99999999999999999999999 0 0 )", true},
        {"exponent", "( -3.2e1 0 0 )", true},
        {"no integer part", "( -.32E+2 0 0 )", true},
        {"negative exponent", "( -320e-1 0 0 )", true},
        {"glued parentheses", "(-32 0 0)", true},
        {"a parenthesis for a number", "( -32 0 0)(", false},  // "(" where the next point's x belongs
        {"a letter after", "( -32x 0 0 )", false},
        {"a sign inside", "( -3-2 0 0 )", false},
        {"an exponent without digits", "( -32e 0 0 )", false},
        {"two points", "( -32.0.0 0 0 )", false},
        {"a sign alone", "( - 0 0 )", false},
    };
    const std::string good = brush_text(box_faces());
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string text = good;
        // This point occurs once in the box text, at the start of the -x face. The assertion stops
        // the test if the fixture changes, since replace at npos would throw.
        size_t at = text.find("( -32 0 0 )");
        ASSERT_NE(std::string::npos, at);
        // 11 is the length of \"( -32 0 0 )\" and has to follow the searched text if that changes.
        text.replace(at, 11, r.face);
        std::string reason;
        lv_shape s = parse_text(text, r.read ? 1 : 0, &reason);
        if (r.read)
            expect_vertices(box_corners(-32, 96, 16, 48, 0, 128), s.points);
        else
            EXPECT_NE(std::string::npos, reason.find("line 5: a face"));
    }
}

TEST(LevelBrush, NearDuplicateAndRedundantFacesChangeNothing)
{
    struct row {
        const char *name;
        face3 extra;
    };
    // None of these planes cuts into the box. The tilted top is z = 128 + y * 0.001 / 64, which
    // over y 16..48 lies 0.00025 to 0.00075 above the real top. The slanted plane is x + y = 144
    // and meets the box just along its edge at 96 + 48.
    const row rows[] = {
        {"the top again", {{{0, 0, 128}, {0, 64, 128}, {64, 0, 128}}, "caulk"}},
        {"the top 0.004 higher", {{{0, 0, 128.004}, {0, 64, 128.004}, {64, 0, 128.004}}, "caulk"}},
        {"the top tilted by a hair", {{{0, 0, 128}, {0, 64, 128.001}, {64, 0, 128}}, "caulk"}},
        {"a plane outside the box", {{{0, 0, 500}, {0, 64, 500}, {64, 0, 500}}, "caulk"}},
        {"a slanted plane touching a corner", {{{96, 48, 128}, {96, 48, 0}, {128, 16, 128}}, "caulk"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<face3> faces = box_faces();
        // The extra face goes in second, right behind the top that three of the rows nearly
        // repeat.
        faces.insert(faces.begin() + 1, r.extra);
        lv_shape s = parse_text(brush_text(faces));
        // The 0.01 allows a corner to be taken from either of two near-equal planes: with the top
        // 0.004 higher, z may be 128 or 128.004.
        expect_vertices(box_corners(-32, 96, 16, 48, 0, 128), s.points, 0.01);
    }
}

TEST(LevelBrush, ACutCornerAddsVertices)
{
    // x + y <= 128 cuts the corner (96, 48) off: that edge becomes two.
    std::vector<face3> faces = box_faces();
    // From (96, 32) to (80, 48), both on x + y = 128, walked counter-clockwise so that the normal
    // points to +x +y, away from the box.
    faces.push_back(side_face(96, 32, 80, 48));
    lv_shape s = parse_text(brush_text(faces));
    // Six of the eight corners stay. The two at (96, 48), one at the bottom and one at the top,
    // give way to two each, which makes ten.
    std::vector<lv_vec3> expected;
    for (const lv_vec3 &v : box_corners(-32, 96, 16, 48, 0, 128))
        if (!(v.x == 96 && v.y == 48))
            expected.push_back(v);
    for (double z : {0.0, 128.0}) {
        expected.push_back({96, 32, z});
        expected.push_back({80, 48, z});
    }
    expect_vertices(expected, s.points, 1e-9);
}

TEST(LevelBrush, TurnedBoxesKeepEightCorners)
{
    // The box turned about random axes: its face points and corners turned
    // the same way. Each brush must give its eight corners, no more,
    // whatever slant its faces take.
    std::mt19937 random(31);
    // The generator's fixed seed repeats the same sequence of numbers in each run, so a failing
    // round can be found again by its number. Shifts of at most 5000 keep the coordinates far
    // inside the parser's range, where 2e6 is already rejected.
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159), shift(-5000, 5000);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        double a = angle(random), b = angle(random), c = angle(random);
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
        // R = Rz(a) Ry(b) Rx(c)
        const double R[3][3] = {{ca * cb, ca * sb * sc - sa * cc, ca * sb * cc + sa * sc},
                                {sa * cb, sa * sb * sc + ca * cc, sa * sb * cc - ca * sc},
                                {-sb, cb * sc, cb * cc}};
        // R is a pure rotation, so it keeps the handedness of the points, and the shift does not
        // touch it: a face that pointed out of the box still does. A mirroring matrix would turn
        // the brush inside out, which the parser rejects.
        const double t[3] = {shift(random), shift(random), shift(random)};
        auto turn = [&](const double (&p)[3], double (&out)[3]) {
            for (int i = 0; i < 3; i++)
                out[i] = R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2] + t[i];
        };
        std::vector<face3> faces = box_faces();
        for (face3 &f : faces)
            for (auto &p : f.p) {
                // The turned point is built in q and copied back afterwards. Each output
                // coordinate needs all three inputs, so writing straight into p would spoil the
                // second and third.
                double q[3];
                turn(p, q);
                std::copy(q, q + 3, p);
            }
        std::vector<lv_vec3> expected;
        for (const lv_vec3 &v : box_corners(-32, 96, 16, 48, 0, 128)) {
            double q[3];
            turn({v.x, v.y, v.z}, q);
            expected.push_back({q[0], q[1], q[2]});
        }
        // brush_text writes 17 significant digits by default, which bring each double back
        // unchanged, so the text adds no error. The 1e-6 is room for the rounding in turning the
        // points and in intersecting slanted planes.
        expect_vertices(expected, parse_text(brush_text(faces)).points, 1e-6);
        // Six digits, as editors write them, put the face points up to 0.005
        // off their planes: still eight corners, near the true ones.
        expect_vertices(expected, parse_text(brush_text(faces, "", 6)).points, 0.1);
    }
}

TEST(LevelBrush, ToolMaterials)
{
    struct row {
        const char *material;
        bool tool;
    };
    // Read together, the rows fix the rule: a tool name counts at the start of the material, in
    // upper or lower case, whatever follows it. \"xclip\" has it in the wrong place, \"cli\" and
    // \"nodra\" are cut short, and \"skin\" shares just two letters with \"sky\". \"caulk\" is
    // drawn.
    const row rows[] = {
        {"clip", true},          {"CLIP_metal", true},    {"portal_nodraw", true}, {"hint", true},
        {"sky_mp_crash", true},  {"Trigger", true},       {"mantle_on", true},     {"lightgrid_volume", true},
        {"nodraw_decal", true},  {"caulk", false},        {"concrete", false},     {"skin", false},
        {"cli", false},          {"xclip", false},        {"Sky", true},           {"nodra", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.material);
        // The name is handed over as pointer and length, and the same answer is then checked
        // through a whole brush whose six faces carry it.
        EXPECT_EQ(r.tool, lv_tool_material(r.material, std::strlen(r.material)));
        lv_shape s = parse_text(brush_text(box_faces(r.material)));
        EXPECT_EQ(!r.tool, s.drawn);
    }
    // One face with a drawn material makes the brush drawn.
    std::vector<face3> faces = box_faces("clip");
    faces[3].material = "caulk";
    EXPECT_TRUE(parse_text(brush_text(faces)).drawn);
    // Two different tool materials on one brush: neither is drawn, so the brush is not drawn
    // either.
    faces = box_faces("sky_mp_crash");
    faces[0].material = "clip";
    EXPECT_FALSE(parse_text(brush_text(faces)).drawn);
}

TEST(LevelBrush, RangeInsideALargerText)
{
    std::string before = "{\n\"classname\" \"worldspawn\"\n// brush 0\n";
    std::string block = brush_text(box_faces());
    std::string text = before + block + "}\n{\n}\n";
    lv_shape s;
    lv_reject reject;
    // The range starts at "// brush 0" on line 3; the "{" is line 4. Text
    // after the block (another closing brace) is not read.
    size_t begin = before.find("// brush");
    // The 3 is the line number of the range's first byte, not of the start of the text. The parser
    // counts on from there, so its lines are those of the whole text.
    ASSERT_EQ(1, lv_parse_block(text.data(), begin, text.size(), 3, &s, &reject)) << reject.reason;
    EXPECT_EQ(4u, s.line);
    expect_vertices(box_corners(-32, 96, 16, 48, 0, 128), s.points);
    // The block's range cut before its "}" is not closed.
    size_t cut = before.size() + block.size() - 2;
    // The range loses its last two characters, \"}\" and the line break. The brace still stands in
    // memory just behind the end, along with more text, so this also checks that the parser stops
    // at the end it was given.
    ASSERT_EQ(0, lv_parse_block(text.data(), begin, cut, 3, &s, &reject));
    EXPECT_EQ("line 4: the block opened here is not closed", reject.reason);
    EXPECT_EQ(LV_CUT_SHORT, reject.cause);
    EXPECT_EQ(4u, reject.line);
}

// --- Patches ---

// A 3 x 3 grid: row r at y = 64 r, column c at x = 64 c, z = 10 r + c.
std::string patch_text(const char *kind, const char *material = "concrete")
{
    std::string s = std::string("{\n") + kind + "\n{\ntoolFlags splitGeo;\ncontents nonColliding;\n" + material +
                    "\nlightmap_gray\n3 3 16 8\n";
    for (int r = 0; r < 3; r++) {
        s += "(\n";
        for (int c = 0; c < 3; c++)
            s += "v " + std::to_string(64 * c) + " " + std::to_string(64 * r) + " " + std::to_string(10 * r + c) +
                 " t " + std::to_string(c * 512) + " " + std::to_string(r * 512) + " 0 0\n";
        s += ")\n";
    }
    return s + "}\n}\n";
}

TEST(LevelPatch, MeshAndCurveGiveTheirGridRowByRow)
{
    // A curve gives the same nine points as a mesh: the parser hands over the grid as written and
    // does not subdivide it.
    for (const char *kind : {"mesh", "curve"}) {
        SCOPED_TRACE(kind);
        lv_shape s = parse_text(patch_text(kind));
        EXPECT_EQ(LV_PATCH, s.kind);
        EXPECT_TRUE(s.drawn);
        EXPECT_EQ(1u, s.line);
        ASSERT_EQ(3, s.rows);
        ASSERT_EQ(3, s.columns);
        ASSERT_EQ(9u, s.points.size());
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                // Points are stored row after row, so row r, column c is at r * columns + c. For
                // example points[5] is row 1, column 2: (128, 64, 12).
                const lv_vec3 &p = s.points[r * 3 + c];
                EXPECT_EQ(64.0 * c, p.x);
                EXPECT_EQ(64.0 * r, p.y);
                EXPECT_EQ(10.0 * r + c, p.z);
            }
    }
    EXPECT_FALSE(parse_text(patch_text("mesh", "clip_metal")).drawn);
}

TEST(LevelPatch, GridOfOtherSizes)
{
    // Two rows of four: the size line's first number counts rows.
    std::string text = "{\nmesh\n{\nmetal\nlightmap_gray\n2 4 16 8\n(\n";
    // These vertices end after their three coordinates, without the \"t\" part, and must be
    // accepted all the same.
    for (int c = 0; c < 4; c++)
        text += "v " + std::to_string(c) + " 0 5\n";
    text += ")\n(\n";
    for (int c = 0; c < 4; c++)
        text += "v " + std::to_string(c) + " 1 5\n";
    text += ")\n}\n}\n";
    lv_shape s = parse_text(text);
    EXPECT_EQ(2, s.rows);
    EXPECT_EQ(4, s.columns);
    ASSERT_EQ(8u, s.points.size());
    // points[3] is the last vertex of the first row and points[4] the first of the second, so this
    // pair shows where one row ends and the next begins.
    EXPECT_EQ(3.0, s.points[3].x);
    EXPECT_EQ(1.0, s.points[4].y);
}

// A missing pattern fails the test instead of passing the text on quietly. Otherwise a row whose
// pattern no longer fits the fixture would go on to test the unchanged text. The failure does not
// stop the test; the text comes back as it was.
std::string replace_first(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "no '" << from << "' in the text";
    else
        text.replace(at, from.size(), to);
    return text;
}

// --- Lines a shape does not need ---

// Every line that is not a face, a patch's kind, material, size line or row
// is stepped over wherever it stands, and the shape is the one without it.
// (The forms real maps hold, in their places, are in the level_forms fixture.)
TEST(LevelSyntax, LinesNotNeededAreSteppedOverWhereverTheyStand)
{
    const std::string box = brush_text(box_faces());
    const std::string patch = patch_text("mesh");
    // This line carries braces inside its quotes, and the shape around it must still come out
    // unchanged.
    const std::string guid = "guid \"{21466FDE-B4F7-11E8-A5B5-14DDA9E204AF}\"\n";
    struct row {
        const char *name;
        std::string text;
        bool drawn;
    };
    // Where calls are nested the innermost replacement is made first, and the outer ones search
    // its result. \"( 96 0 0 )\" begins the +x face, so whatever is put before it lands between
    // the second and third faces. The nested block holds a lone \"( 1 2 3 )\", which would spoil
    // the brush if it were read as a face.
    const row rows[] = {
        {"flags before, among and after the faces",
         replace_first(replace_first(replace_first(box, "{\n", "{\ncontents detail;\n"), "( 96 0 0 )",
                                     "layer \"a b/c\"\n( 96 0 0 )"),
                       "}\n", guid + "}\n"),
         true},
        {"lines of unknown shape", replace_first(replace_first(box, "{\n", "{\nfutureKey 1 2 3\n"), "( 96 0 0 )",
                                                 "\"quoted\" \"pair\"\n;\n( 96 0 0 )"),
         true},
        {"a nested block, faces in it not read",
         replace_first(box, "( 96 0 0 )", "{\nsomething\n( 1 2 3 )\n{\n}\n}\n( 96 0 0 )"), true},
        {"a face without a material",
         replace_first(box, "( 0 64 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0", "( 0 64 0 )"), true},
        {"a brush in CR LF", crlf(replace_first(box, "{\n", "{\nlayer \"x\"\n")), true},
        {"a patch: flags before the material", patch, true},
        {"a patch: guid before the kind", replace_first(patch, "{\n", "{\n" + guid), true},
        {"a patch: a line between the kind and its brace", replace_first(patch, "mesh\n", "mesh\n" + guid), true},
        {"a patch: bare toolFlags; before a tool material",
         replace_first(patch, "concrete\n", "toolFlags;\nsmoothing smoothing_hard\nclip_nosight\n"), false},
        {"a patch: no material and no lightmap", replace_first(patch, "concrete\nlightmap_gray\n", ""), true},
        {"a patch: more numbers on the size line", replace_first(patch, "3 3 16 8", "3 3 16 8 0 1e-05"), true},
        {"a patch: lines between and inside rows",
         replace_first(replace_first(patch, ")\n(\nv 0 64", ")\nrowFlags 1\n(\nv 0 64"), "v 64 0 1",
                       "tangent 0 0 1\nv 64 0 1"),
         true},
        {"a patch: a line after its grid", replace_first(patch, "}\n}\n", "}\n" + guid + "}\n"), true},
        {"a patch in CR LF", crlf(replace_first(patch, "lightmap_gray\n", "lightmap_gray\nsmoothing smoothing_hard\n")),
         true},
    };
    const lv_shape box_shape = parse_text(box), patch_shape = parse_text(patch);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_shape s = parse_text(r.text);
        // The word \"mesh\" tells the two fixtures apart, so a brush row must not contain it
        // anywhere, not even in a quoted value.
        const lv_shape &expected = r.text.find("mesh") == std::string::npos ? box_shape : patch_shape;
        EXPECT_EQ(expected.kind, s.kind);
        EXPECT_EQ(r.drawn, s.drawn);
        EXPECT_EQ(1u, s.line);
        EXPECT_EQ(expected.rows, s.rows);
        EXPECT_EQ(expected.columns, s.columns);
        // A patch is compared point by point because its grid order carries meaning. A brush's
        // vertices have no set order and are matched as a set.
        if (s.kind == LV_PATCH) {
            ASSERT_EQ(expected.points.size(), s.points.size());
            for (size_t i = 0; i < s.points.size(); i++) {
                EXPECT_EQ(expected.points[i].x, s.points[i].x);
                EXPECT_EQ(expected.points[i].y, s.points[i].y);
                EXPECT_EQ(expected.points[i].z, s.points[i].z);
            }
        } else {
            expect_vertices(expected.points, s.points);
        }
    }
}

// --- Degenerate blocks ---


TEST(LevelDegenerate, EachRejectedWithItsReason)
{
    std::vector<face3> box = box_faces();
    std::vector<face3> three(box.begin(), box.begin() + 3);
    std::vector<face3> open_box(box.begin(), box.end() - 1);
    // Swapping the second and third points reverses a face's normal. With all six reversed, no
    // point lies behind every face, so nothing is enclosed.
    std::vector<face3> inside_out = box;
    for (face3 &f : inside_out)
        std::swap(f.p[1], f.p[2]);
    // The new top keeps its upward normal but lies at z = 0, where the bottom lies too, leaving a
    // box of no height.
    std::vector<face3> flat = box;
    flat[0] = {{{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, "caulk"};  // the top brought down onto the bottom
    // Four faces are enough to pass the check on the number of faces, so this brush gets as far as
    // the check for being closed.
    std::vector<face3> slab = {box[2], box[3], box[4], box[5]};  // four sides, open above and below
    std::vector<face3> line_face = box;
    line_face[2] = {{{96, 0, 0}, {96, 32, 0}, {96, 64, 0}}, "caulk"};
    std::string good = brush_text(box);
    std::string patch = patch_text("mesh");

    const lv_shape_kind B = LV_BRUSH, P = LV_PATCH;
    struct row {
        const char *name;
        std::string text;
        lv_shape_kind kind;
        lv_cause cause;
        std::string reason;
    };
    const row rows[] = {
        {"three faces", brush_text(three), B, LV_NO_VOLUME, "line 1: a brush with fewer than four faces"},
        {"no faces", "{\n}\n", B, LV_NO_VOLUME, "line 1: a brush with fewer than four faces"},
        {"only flag lines", "{\nguid \"{1}\"\ncontents detail;\n}\n", B, LV_NO_VOLUME,
         "line 1: a brush with fewer than four faces"},
        {"one side open", brush_text(open_box), B, LV_NO_VOLUME, "line 1: a brush that is not closed (parallel faces)"},
        {"four parallel sides", brush_text(slab), B, LV_NO_VOLUME, "line 1: a brush that is not closed (parallel faces)"},
        {"top on the bottom", brush_text(flat), B, LV_NO_VOLUME, "line 1: a brush with no volume"},
        {"inside out", brush_text(inside_out), B, LV_NO_VOLUME, "line 1: a brush with no volume"},
        {"points on one line", brush_text(line_face), B, LV_NO_VOLUME, "line 4: a face's three points lie on one line"},
        {"a word for a number", replace_first(good, "( 0 0 0 )", "( 0 zero 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"nan", replace_first(good, "( 0 0 0 )", "( 0 nan 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"a printed NaN", replace_first(good, "( 0 0 0 )", "( 0 1.#QNAN 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"infinity", replace_first(good, "( 0 0 0 )", "( inf 0 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"overflow", replace_first(good, "( 0 0 0 )", "( 1e999 0 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"hex", replace_first(good, "( 0 0 0 )", "( 0x10 0 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"comma", replace_first(good, "( 0 0 0 )", "( 0,5 0 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"two numbers", replace_first(good, "( 0 0 0 )", "( 0 0 )"), B, LV_NOT_A_NUMBER,
         "line 3: a face's point is not three numbers"},
        {"far away", replace_first(good, "( 0 0 0 )", "( 2e6 0 0 )"), B, LV_OUT_OF_RANGE,
         "line 3: a coordinate is out of range"},
        {"two points", replace_first(good, "( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) caulk", "( 0 0 0 ) ( 64 0 0 )"), B,
         LV_NOT_A_NUMBER, "line 3: a face needs three points in parentheses"},
        {"not closed", good.substr(0, good.size() - 2), B, LV_CUT_SHORT, "line 1: the block opened here is not closed"},
        {"a nested block not closed", replace_first(good, "( 96 0 0 )", "{\n( 96 0 0 )"), B, LV_CUT_SHORT,
         "line 1: the block opened here is not closed"},
        {"no opening brace", good.substr(2), B, LV_CUT_SHORT, "line 1: a block must start with '{'"},
        {"empty", "", B, LV_CUT_SHORT, "line 1: an empty block"},
        {"only comments", "// brush 0\n\n", B, LV_CUT_SHORT, "line 1: an empty block"},
        {"only flag lines, not closed", "{\nlayer \"a\"\n", B, LV_CUT_SHORT,
         "line 1: the block opened here is not closed"},
        {"grid 1 x 3", replace_first(patch, "3 3 16 8", "1 3 16 8"), P, LV_NO_VOLUME,
         "line 8: a patch grid with too few vertices"},
        {"grid 3 x 0", replace_first(patch, "3 3 16 8", "3 0 16 8"), P, LV_NO_VOLUME,
         "line 8: a patch grid with too few vertices"},
        {"size not integers", replace_first(patch, "3 3 16 8", "3.5 3 16 8"), P, LV_GRID,
         "line 8: a patch's size line is not integers"},
        {"size of one number", replace_first(patch, "3 3 16 8", "3"), P, LV_GRID,
         "line 8: a patch's size line is not integers"},
        {"negative size", replace_first(patch, "3 3 16 8", "-3 3 16 8"), P, LV_GRID,
         "line 8: a patch's size line is not integers"},
        {"a word in the size line", replace_first(patch, "3 3 16 8", "3 three 16 8"), P, LV_NOT_A_NUMBER,
         "line 8: a patch's size line is not integers"},
        {"no size line", replace_first(patch, "3 3 16 8", "three 3 16 8"), P, LV_GRID,
         "line 9: a patch has no size line"},
        {"more rows than said", replace_first(patch, "3 3 16 8", "2 3 16 8"), P, LV_GRID,
         "line 19: a patch holds more rows than its size line says"},
        {"fewer rows than said", replace_first(patch, "3 3 16 8", "4 3 16 8"), P, LV_GRID,
         "line 8: a patch holds fewer rows than its size line says"},
        {"short row", replace_first(patch, "3 3 16 8", "3 4 16 8"), P, LV_GRID,
         "line 13: a patch row holds fewer vertices than its size line says"},
        {"long row", replace_first(patch, "3 3 16 8", "3 2 16 8"), P, LV_GRID,
         "line 12: a patch row holds more vertices than its size line says"},
        {"a row without ')'", replace_first(patch, ")\n(\nv 0 64", "(\nv 0 64"), P, LV_GRID,
         "line 13: a patch row has no ')'"},
        {"vertex word", replace_first(patch, "v 64 0 1", "v 64 zero 1"), P, LV_NOT_A_NUMBER,
         "line 11: a patch vertex is not three numbers"},
        {"vertex nan", replace_first(patch, "v 64 0 1", "v 64 0 NaN"), P, LV_NOT_A_NUMBER,
         "line 11: a patch vertex is not three numbers"},
        {"vertex printed infinite", replace_first(patch, "v 64 0 1", "v 64 -1.#IND 1"), P, LV_NOT_A_NUMBER,
         "line 11: a patch vertex is not three numbers"},
        {"vertex of two numbers", replace_first(patch, "v 64 0 1 t 512 0 0 0", "v 64 0"), P, LV_NOT_A_NUMBER,
         "line 11: a patch vertex is not three numbers"},
        {"vertex far away", replace_first(patch, "v 64 0 1", "v 64 0 -1.5e7"), P, LV_OUT_OF_RANGE,
         "line 11: a coordinate is out of range"},
        // A line that is not a vertex line is stepped over; the row is then short.
        {"vertex without v", replace_first(patch, "v 64 0 1", "64 0 1"), P, LV_GRID,
         "line 13: a patch row holds fewer vertices than its size line says"},
        {"row opened by another bracket", replace_first(patch, "(\nv 0 64", "[\nv 0 64"), P, LV_GRID,
         "line 8: a patch holds fewer rows than its size line says"},
        {"nothing after the flags", "{\nmesh\n{\ntoolFlags splitGeo;\n}\n}\n", P, LV_GRID,
         "line 5: a patch has no size line"},
        {"nothing after the kind", "{\nmesh\n}\n", P, LV_GRID, "line 3: a patch needs '{' after its kind"},
        {"no brace after mesh", replace_first(patch, "mesh\n{", "mesh\n"), P, LV_GRID,
         "line 9: a patch needs '{' after its kind"},
        {"patch not closed", patch.substr(0, patch.size() - 2), P, LV_CUT_SHORT,
         "line 1: the block opened here is not closed"},
        {"patch cut in a row", patch.substr(0, patch.find("v 64 64")), P, LV_CUT_SHORT,
         "line 1: the block opened here is not closed"},
        {"patch cut in its header", patch.substr(0, patch.find("lightmap_gray")), P, LV_CUT_SHORT,
         "line 1: the block opened here is not closed"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_reject reject;
        lv_shape s;
        // The parser is called directly because parse_text passes on just the reason, while the
        // kind, cause and line are checked here as well.
        EXPECT_EQ(0, lv_parse_block(r.text.data(), 0, r.text.size(), 1, &s, &reject));
        EXPECT_EQ(r.reason, reject.reason);
        EXPECT_EQ(r.kind, reject.kind);
        EXPECT_EQ(r.cause, reject.cause);
        // Rebuilds the reason from reject.line and the part from the colon on, so the number in
        // the field must be the one in the text.
        EXPECT_EQ(r.reason, "line " + std::to_string(reject.line) + r.reason.substr(r.reason.find(':')));
    }
    // The good texts the rows were made from do parse.
    parse_text(good);
    parse_text(patch);
}

TEST(LevelDegenerate, TooManyFaces)
{
    std::vector<face3> faces = box_faces();
    // Fills up with copies of the six box faces in turn: at size 6 the first is copied, at 7 the
    // second. Since the copies repeat planes already there, the brush at the limit is still the
    // plain box and parses.
    while ((int)faces.size() < LV_MAX_FACES)
        faces.push_back(faces[faces.size() % 6]);
    parse_text(brush_text(faces));  // the limit itself is fine
    faces.push_back(faces[0]);
    lv_reject reject;
    lv_shape s;
    std::string text = brush_text(faces);
    EXPECT_EQ(0, lv_parse_block(text.data(), 0, text.size(), 1, &s, &reject));
    EXPECT_EQ("line " + std::to_string(LV_MAX_FACES + 2) + ": a brush with too many faces", reject.reason);
    EXPECT_EQ(LV_TOO_MANY_FACES, reject.cause);
}

} // namespace
