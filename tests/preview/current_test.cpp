// The level's current path beneath the new one: its nodes at the pixels a
// new node there would have, its links cut to the preview area before they
// become whole pixels, and its SVG elements of class "current".
#include "preview/geometry.h"
#include "preview/svg.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

check_entity at(const char *name, double x, double y, bool has_origin = true)
{
    check_entity e;
    e.classname = "script_origin";
    e.targetname = name;
    e.has_origin = has_origin;
    e.x = x, e.y = y, e.z = 500;
    return e;
}

// A (0 0), B (500 0), C far north beyond the picture, D without an origin,
// E (0 500); links A>B, B>C, C>A, D>A, A>E.
current_path sample_path()
{
    current_path p;
    p.nodes = {at("A", 0, 0), at("B", 500, 0), at("C", 0, 1e6), at("D", 0, 0, false), at("E", 0, 500)};
    p.links = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {0, 4}};
    return p;
}

int32_t pixel(double v)
{
    return (int32_t)v;  // within the int32 range in these tests
}

TEST(PreviewCurrent, NodesWhereNewNodesWouldBeLinksCutToTheArea)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    const current_path path = sample_path();
    for (const pv_view &view : {pv_fit, pv_view{2.0, -20.0, 15.0}}) {
        SCOPED_TRACE(view.zoom);
        const pv_transform t = preview_transform(hp, nodes, 884, 612, view);
        const pv_rect area = preview_area(884, 612);
        pv_current got;
        got.circles.push_back({99, {0, 0}});  // left from an earlier paint: cleared
        preview_current_path(t, area, path, &got);

        // C lies beyond the top edge, D has no place.
        ASSERT_EQ(3u, got.circles.size());
        const size_t shown[] = {0, 1, 4};
        for (size_t k = 0; k < 3; k++) {
            const check_entity &e = path.nodes[shown[k]];
            EXPECT_EQ(shown[k], got.circles[k].node);
            const pv_point c = pv_circle_centre(t, e.x, e.y);
            EXPECT_EQ(c.x, got.circles[k].centre.x);
            EXPECT_EQ(c.y, got.circles[k].centre.y);
        }

        // D>A is left out; B>C and C>A end on the area's top row, on the
        // line between their nodes' pixels.
        ASSERT_EQ(4u, got.links.size());
        auto px = [&](size_t n) { return pv_pixel_x(t, path.nodes[n].x); };
        auto py = [&](size_t n) { return pv_pixel_y(t, path.nodes[n].y); };
        const pv_current_link &ab = got.links[0], &bc = got.links[1], &ca = got.links[2], &ae = got.links[3];
        EXPECT_EQ(0u, ab.from);
        EXPECT_EQ(1u, ab.to);
        EXPECT_EQ(pixel(px(0)), ab.a.x);
        EXPECT_EQ(pixel(py(0)), ab.a.y);
        EXPECT_EQ(pixel(px(1)), ab.b.x);
        EXPECT_EQ(pixel(py(1)), ab.b.y);
        EXPECT_EQ(1u, bc.from);
        EXPECT_EQ(2u, bc.to);
        EXPECT_EQ(pixel(px(1)), bc.a.x);
        EXPECT_EQ(area.top, bc.b.y);
        const double x_at_top = px(1) + (area.top - py(1)) * (px(2) - px(1)) / (py(2) - py(1));
        EXPECT_NEAR(x_at_top, bc.b.x, 1.0);
        EXPECT_EQ(area.top, ca.a.y);
        EXPECT_EQ(pixel(px(0)), ca.b.x);
        EXPECT_EQ(0u, ae.from);
        EXPECT_EQ(4u, ae.to);
        for (const pv_current_link &l : got.links)
            for (const pv_point &p : {l.a, l.b}) {
                EXPECT_GE(p.x, area.left);
                EXPECT_LT(p.x, area.right);
                EXPECT_GE(p.y, area.top);
                EXPECT_LT(p.y, area.bottom);
            }
    }
}

TEST(PreviewCurrent, NothingWithoutAnAreaOrAPath)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_current got;
    // A window no wider than the form leaves no preview area.
    preview_current_path(preview_transform(hp, nodes, 250, 612, pv_fit), preview_area(250, 612), sample_path(), &got);
    EXPECT_TRUE(got.circles.empty());
    EXPECT_TRUE(got.links.empty());
    preview_current_path(preview_transform(hp, nodes, 884, 612, pv_fit), preview_area(884, 612), current_path(), &got);
    EXPECT_TRUE(got.circles.empty());
    EXPECT_TRUE(got.links.empty());
    // Origins that no pixel can hold, and a link whose index is past the nodes.
    current_path odd;
    odd.nodes = {at("far", 1e308, -1e308), at("near", 0, 0)};
    odd.links = {{0, 1}, {1, 5}};
    preview_current_path(preview_transform(hp, nodes, 884, 612, pv_fit), preview_area(884, 612), odd,
                         &got);
    ASSERT_EQ(1u, got.circles.size());
    EXPECT_EQ(1u, got.circles[0].node);
    for (const pv_current_link &l : got.links)
        EXPECT_EQ(0u, l.from) << "only the link to a real node";
}

// The quieter style once, then the links and circles between the frame and
// the new path's circles; titles escaped. An empty current path changes
// nothing in the document.
TEST(PreviewCurrent, SvgElementsOfClassCurrentBeneathTheNewPath)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    static pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    current_path path = sample_path();
    path.nodes[4].targetname = "a<b";
    const pv_transform t = preview_transform(hp, nodes, 884, 612, pv_fit);
    pv_current current;
    preview_current_path(t, preview_area(884, 612), path, &current);
    pv_svg_extras extras;
    extras.current = &current;
    extras.current_nodes = &path;
    const std::string svg = preview_svg_string(g, nodes, 884, 612, nullptr, extras);

    const std::string style = "<style>\n.current{fill:none;stroke:#606060;stroke-width:1px;stroke-dasharray:4 3}\n"
                              "circle.current{fill:#e0e0e0;stroke-dasharray:none}\n</style>\n";
    EXPECT_NE(std::string::npos, svg.find("</clipPath>\n" + style)) << "right after the head";
    std::string elements;
    for (const pv_current_link &l : current.links)
        elements += "<line class=\"current\" x1=\"" + std::to_string(l.a.x) + "\" y1=\"" + std::to_string(l.a.y) +
                    "\" x2=\"" + std::to_string(l.b.x) + "\" y2=\"" + std::to_string(l.b.y) + "\"/>\n";
    const char *titles[] = {"A", "B", "a&lt;b"};
    for (size_t k = 0; k < current.circles.size(); k++)
        elements += "<circle class=\"current\" cx=\"" + std::to_string(current.circles[k].centre.x) + "\" cy=\"" +
                    std::to_string(current.circles[k].centre.y) + "\" r=\"3\"><title>" + titles[k] +
                    "</title></circle>\n";
    const size_t frame_end = svg.find("\n", svg.find("<rect class=\"frame\"")) + 1;
    EXPECT_EQ(frame_end, svg.find(elements)) << svg;
    EXPECT_EQ(frame_end + elements.size(), svg.find("<circle class=\"node\""));

    // The rest is the plain document.
    std::string rest = svg;
    rest.erase(frame_end, elements.size());
    rest.erase(rest.find(style), style.size());
    EXPECT_EQ(preview_svg_string(g, nodes, 884, 612), rest);

    pv_current none;
    extras.current = &none;
    EXPECT_EQ(preview_svg_string(g, nodes, 884, 612), preview_svg_string(g, nodes, 884, 612, nullptr, extras));
}

} // namespace
