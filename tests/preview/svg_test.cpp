// Tests of the SVG writer: whole documents for the default path and for a
// tiny table with awkward names, every number read back against the
// geometry for many random settings and sizes, and failing sinks and files.
#include "preview/svg.h"

#include "common/test_support.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "preview/explain.h"
#include "preview/geometry.h"
#include "table_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the SVG writer from outside: settings go through hp_create into the shared hp and nodes,
// preview_geometry turns them into coordinates, and the resulting text is compared with a fixture,
// a literal document or the geometry itself. The steps must keep that order, because the geometry
// is computed from what hp and nodes hold at that moment, and the writer takes both the geometry
// and the table. The random test reads documents back through parse_svg, so a wrong number shows
// without a stored file. Later tests cover documents with roles and a legend, and sinks that
// refuse a write.
const char prologue_884x612[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="884" height="612" style="background:#f0f0f0">
)";

TEST(PreviewSvg, DefaultsMatchTheGoldenFile)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    std::string svg = preview_svg_string(g, nodes, 884, 612);
    std::string golden = read_file(fixture_dir() + "/preview_defaults_884x612.svg");
    ASSERT_FALSE(golden.empty()) << "fixture missing";
    // Byte for byte, so a change in spacing or element order fails as surely as a wrong number.
    // The literal lines below are searched in the fixture rather than in svg: if the fixture is
    // ever regenerated from new output, they still pin the expected numbers. They also show that a
    // shaft need not start at its circle's centre: heli_path_circle1 has its centre at y 172 and
    // its shaft starts at y 171.
    EXPECT_EQ(golden, svg);

    // The golden file carries the window's numbers for the default path.
    for (const char *line : {
             "<rect class=\"frame\" x=\"407\" y=\"94\" width=\"423\" height=\"423\"/>\n",
             "<circle class=\"node\" cx=\"753\" cy=\"172\" r=\"5\"><title>heli_path_circle1</title></circle>\n",
             "<line class=\"shaft\" x1=\"753\" y1=\"171\" x2=\"618\" y2=\"115\"/>\n"
             "<polygon class=\"head\" points=\"618,115 628,114 624,123\"/>\n",
             "<circle class=\"node\" cx=\"323\" cy=\"306\" r=\"5\"><title>heli_start</title></circle>\n",
             "<line class=\"shaft\" x1=\"322\" y1=\"306\" x2=\"",
         })
        EXPECT_NE(std::string::npos, golden.find(line)) << line;
    // Position 0, not merely present: nothing may come before the XML declaration.
    EXPECT_EQ(0u, golden.find(prologue_884x612));
}

// Small enough to check by hand. The names hold the characters that need escaping, a byte above
// ASCII, a control character and a tab, and one name fills its field completely.
TEST(PreviewSvg, TinyTableWholeDocument)
{
    table_builder t;
    t.add("a&b", 0, 0, "<q\"'>");
    t.add("<q\"'>", 100, 50);
    t.add("\xe9t\x01\t", -100, -50);
    // The index is kept because the name is overwritten after the row is added; the row's target
    // still leads back to the first row.
    int full = t.add("", 100, -50, "a&b");
    std::memset(t.table[full].targetname, 'n', HP_NAME_SIZE);  // 32 bytes, no terminator
    pv_geometry g;
    // W = 400 and H = 592 over 200 x 100 units: scale 2, centre (500, 306).
    preview_geometry(corners(-100, -50, 100, 50), t.table, 710, 612, struct_arrow, &g);
    // World y grows upwards and SVG y downwards, so (100, 50) lands at x = 500 + 2 * 100 = 700 and
    // y = 306 - 2 * 50 = 206. Only the first and last rows have a target, hence two arrows for
    // four circles. In the third title 0xE9 becomes a character reference, 0x01, which XML 1.0
    // forbids, becomes U+FFFD, and the tab is written as a reference too. The last title must stop
    // after 32 characters without finding a terminator.
    EXPECT_EQ(R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="710" height="612" style="background:#f0f0f0">
<style>
.frame{fill:none;stroke:#f00;stroke-width:2px;clip-path:url(#inside)}
.node{fill:#fff;stroke:#000;stroke-width:1px}
.shaft{fill:none;stroke:#000;stroke-width:1px}
.head{fill:#fff;stroke:#000;stroke-width:1px}
</style>
<clipPath id="inside" clipPathUnits="objectBoundingBox"><path d="M0 0H1V1H0Z"/></clipPath>
<rect class="frame" x="300" y="206" width="400" height="200"/>
<circle class="node" cx="500" cy="306" r="5"><title>a&amp;b</title></circle>
<circle class="node" cx="700" cy="206" r="5"><title>&lt;q&quot;&apos;&gt;</title></circle>
<circle class="node" cx="300" cy="406" r="5"><title>&#xE9;t&#xFFFD;&#x9;</title></circle>
<circle class="node" cx="700" cy="406" r="5"><title>nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn</title></circle>
<line class="shaft" x1="500" y1="306" x2="700" y2="206"/>
<polygon class="head" points="700,206 695,214 690,206"/>
<line class="shaft" x1="700" y1="406" x2="500" y2="306"/>
<polygon class="head" points="500,306 510,306 505,314"/>
</svg>
)",
              preview_svg_string(g, t.table, 710, 612));
}

TEST(PreviewSvg, NoFrameElementWhereTheWindowDrawsNone)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_geometry g;
    struct size_case {
        const char *name;
        int32_t width, height;
        const char *svg_size;  // the svg element's width and height
    };
    // A client of 710 by 612 leaves 400 by 592 for drawing, so 310 and 20 are taken off. Thus 310
    // by 20 leaves exactly nothing, and a width of 299 leaves -11. Negative client sizes must come
    // out as 0 in the svg element, while the geometry still receives the raw values.
    const size_case cases[] = {
        {"zero area", 310, 20, "width=\"310\" height=\"20\""},
        {"mirrored", 299, 612, "width=\"299\" height=\"612\""},
        {"negative client", -5, INT_MIN, "width=\"0\" height=\"0\""},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.name);
        preview_geometry(hp, nodes, c.width, c.height, struct_arrow, &g);
        // A precondition of the cases: if the geometry did draw a frame, the missing rect below
        // would prove nothing.
        ASSERT_FALSE(g.frame_drawn);
        std::string svg = preview_svg_string(g, nodes, c.width, c.height);
        EXPECT_EQ(std::string::npos, svg.find("<rect"));
        EXPECT_NE(std::string::npos, svg.find(c.svg_size));
        // Losing the frame must not lose the nodes.
        EXPECT_NE(std::string::npos, svg.find("<circle class=\"node\""));
    }
}

// --- Every number read back ---

struct parsed_svg {
    bool has_frame = false;
    long long x = 0, y = 0, width = 0, height = 0;
    struct circle {
        long long cx, cy, r;
        std::string title;
    };
    std::vector<circle> circles;
    struct arrow {
        long long x1, y1, x2, y2;
        // Three x,y pairs, tip first; filled when the polygon line after the shaft is read.
        long long points[6];
    };
    std::vector<arrow> arrows;
    std::string error;  // the first line that did not parse, or out of order
};

// Reads the document's elements line by line, in the order the format gives.
parsed_svg parse_svg(const std::string &svg)
{
    parsed_svg p;
    std::istringstream in(svg);
    std::string line;
    // The order of the values matters, as the checks below compare stages with >. A circle may
    // follow HEAD directly because the frame is optional, but a circle after an arrow is an error.
    enum { HEAD, FRAME_DONE, CIRCLES, ARROWS, END } stage = HEAD;
    // True between a shaft and its head, so two shafts in a row, or a head without a shaft, are
    // errors.
    bool pending_line = false;
    while (std::getline(in, line)) {
        const char *s = line.c_str();
        // Set by %n, which sscanf does not count in its result. If the text after the last number
        // differs, %n is never reached and used stays 0, so s[used] is the line's first character
        // and the line is rejected.
        int used = 0;
        if (std::strncmp(s, "<rect class=\"frame\"", 19) == 0) {
            if (stage != HEAD || std::sscanf(s, "<rect class=\"frame\" x=\"%lld\" y=\"%lld\" width=\"%lld\" height=\"%lld\"/>%n",
                                             &p.x, &p.y, &p.width, &p.height, &used) != 4 || s[used])
                return p.error = line, p;
            p.has_frame = true;
            stage = FRAME_DONE;
        } else if (std::strncmp(s, "<circle class=\"node\"", 20) == 0) {
            parsed_svg::circle c;
            if (stage > CIRCLES || std::sscanf(s, "<circle class=\"node\" cx=\"%lld\" cy=\"%lld\" r=\"%lld\"><title>%n",
                                               &c.cx, &c.cy, &c.r, &used) != 3)
                return p.error = line, p;
            std::string rest = s + used;
            // The closing tags are 17 characters and must end the line, so anything after them is
            // an error.
            size_t end = rest.find("</title></circle>");
            if (end == std::string::npos || end + 17 != rest.size())
                return p.error = line, p;
            c.title = rest.substr(0, end);
            p.circles.push_back(c);
            stage = CIRCLES;
        } else if (std::strncmp(s, "<line class=\"shaft\"", 19) == 0) {
            parsed_svg::arrow a;
            if (stage > ARROWS || pending_line ||
                std::sscanf(s, "<line class=\"shaft\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>%n", &a.x1, &a.y1,
                            &a.x2, &a.y2, &used) != 4 || s[used])
                return p.error = line, p;
            p.arrows.push_back(a);
            pending_line = true;
            stage = ARROWS;
        } else if (std::strncmp(s, "<polygon class=\"head\"", 21) == 0) {
            if (!pending_line)
                return p.error = line, p;
            long long *q = p.arrows.back().points;
            if (std::sscanf(s, "<polygon class=\"head\" points=\"%lld,%lld %lld,%lld %lld,%lld\"/>%n", &q[0], &q[1],
                            &q[2], &q[3], &q[4], &q[5], &used) != 6 || s[used])
                return p.error = line, p;
            pending_line = false;
        } else if (line == "</svg>") {
            stage = END;
        } else if (stage != HEAD) {
            // Before the first element, other lines such as the style rules are skipped;
            // afterwards each line must be known. The prefix keeps error non-empty even for a
            // blank line.
            return p.error = "unexpected: " + line, p;
        }
    }
    // Catches a text cut off before its end tag as well as a last shaft without its head.
    if (stage != END || pending_line)
        p.error = "document not closed";
    return p;
}

// Escapes a name the way the format requires, for ASCII names.
std::string ascii_escaped(const char *name)
{
    std::string out;
    for (const char *c = name; *c; c++) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        default: out += *c;
        }
    }
    return out;
}

TEST(PreviewSvg, RandomSettingsAndSizesReadBackExactly)
{
    // A fixed seed makes a failing round repeatable. The draws form one sequence, so adding or
    // removing a pick changes the settings of later rounds.
    std::mt19937 random(20240611);
    auto pick = [&](int64_t low, int64_t high) {  // inclusive; portable across standard libraries
        // For example, pick(-3000, 3000) with a draw of 7000 gives 7000 % 6001 = 999, then -3000 +
        // 999 = -2001. The span is computed in 64 bits so that wide ranges do not overflow.
        return (int32_t)(low + (int64_t)(random() % (uint64_t)(high - low + 1)));
    };
    // Values on and beside the limits 20 and 310, where the drawing area vanishes, along with the
    // extremes of int32_t.
    const int32_t odd_sizes[] = {INT_MIN, -1, 0, 1, 19, 20, 21, 309, 310, 311, 65535, INT_MAX};
    const int32_t odd_coords[] = {INT_MIN, -1, 0, 1, INT_MAX};
    pv_geometry g;
    int with_frame = 0, without_frame = 0, built = 0;
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        init_hp();
        int32_t *corner[] = {&hp.x1, &hp.y1, &hp.x2, &hp.y2};
        for (int32_t *c : corner)
            *c = pick(0, 9) == 0 ? odd_coords[pick(0, 4)] : pick(-20000, 20000);
        hp.nodes_approach = pick(3, 8);
        hp.nodes_circle = pick(2, 40);
        hp.xradius_expand = pick(-3000, 3000);
        hp.yradius_expand = pick(-3000, 3000);
        // Some drawn settings are refused; these rounds are skipped, and the check on built below
        // keeps them from becoming too many.
        if (!hp_create())
            continue;
        built++;
        int32_t width = pick(0, 3) == 0 ? odd_sizes[pick(0, 11)] : pick(0, 2000);
        int32_t height = pick(0, 3) == 0 ? odd_sizes[pick(0, 11)] : pick(0, 2000);
        arrow_style style = pick(0, 9) == 0 ? arrow_style{10, 0.0f} : struct_arrow;
        preview_geometry(hp, nodes, width, height, style, &g);
        std::string svg = preview_svg_string(g, nodes, width, height);

        parsed_svg p = parse_svg(svg);
        ASSERT_EQ("", p.error);
        ASSERT_EQ(g.frame_drawn, p.has_frame);
        if (g.frame_drawn) {
            with_frame++;
            EXPECT_EQ(g.frame.left, p.x);
            EXPECT_EQ(g.frame.top, p.y);
            // Widened before subtracting, since the edges may be far enough apart to overflow an
            // int.
            EXPECT_EQ((long long)g.frame.right - g.frame.left, p.width);
            EXPECT_EQ((long long)g.frame.bottom - g.frame.top, p.height);
        } else {
            without_frame++;
        }
        ASSERT_EQ((size_t)g.circle_count, p.circles.size());
        for (int i = 0; i < g.circle_count; i++) {
            const pv_circle &c = g.circles[i];
            // The centre lies 5 from the box's left and top edges; 5LL keeps the sum in 64 bits
            // near INT_MAX.
            EXPECT_EQ(c.box.left + 5LL, p.circles[i].cx);
            EXPECT_EQ(c.box.top + 5LL, p.circles[i].cy);
            EXPECT_EQ(5, p.circles[i].r);
            EXPECT_EQ(ascii_escaped(nodes[c.node].targetname), p.circles[i].title);
        }
        ASSERT_EQ((size_t)g.arrow_count, p.arrows.size());
        for (int i = 0; i < g.arrow_count; i++) {
            const pv_arrow &a = g.arrows[i];
            const parsed_svg::arrow &q = p.arrows[i];
            const long long expected[] = {a.from.x, a.from.y, a.to.x, a.to.y};
            const long long read[] = {q.x1, q.y1, q.x2, q.y2};
            // The head's first point is the shaft's end, then the two corners in this order.
            const long long head[] = {a.to.x, a.to.y, a.corner1.x, a.corner1.y, a.corner2.x, a.corner2.y};
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(expected[k], read[k]) << "arrow " << i << " shaft value " << k;
            for (int k = 0; k < 6; k++)
                EXPECT_EQ(head[k], q.points[k]) << "arrow " << i << " head value " << k;
        }
    }
    // The draw covered both kinds of document.
    EXPECT_GT(built, 300);
    // Without these minimums, a change to the ranges could leave one kind of document untested
    // while the test still passed.
    EXPECT_GT(with_frame, 50);
    EXPECT_GT(without_frame, 50);
}

// --- Failures ---

// --- Roles ---

// The value of attribute name in the element that starts at line's start.
std::string attribute(const std::string &line, const std::string &name)
{
    size_t at = line.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
    // Skips the space, the equals sign and the opening quote: for cx that is 5 characters, up to
    // the first digit.
    at += name.size() + 3;
    return line.substr(at, line.find('"', at) - at);
}

TEST(PreviewSvg, RolesGiveEachCircleItsClassFillAndWholeTitle)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    check_role roles[HP_MAX_NODES];
    preview_roles(nodes, roles);
    pv_svg_extras extras;
    // Holds the address of the local array, so roles must stay alive until the document is
    // written.
    extras.roles = &roles;
    const std::string svg = preview_svg_string(g, nodes, 884, 612, nullptr, extras);
    const std::string plain = preview_svg_string(g, nodes, 884, 612);

    // Every role's fill, as a rule of its class.
    for (int r = 0; r < PV_ROLE_COUNT; r++) {
        const pv_role_style &style = pv_role_style_of((check_role)r);
        char rule[64];
        std::snprintf(rule, sizeof rule, "\n.node.%s{fill:#%02x%02x%02x}\n", style.cls, style.red, style.green,
                      style.blue);
        EXPECT_NE(std::string::npos, svg.find(rule)) << rule;
    }
    // The loop takes its colours from pv_role_style_of and would follow a change there; these two
    // literals would not.
    EXPECT_NE(std::string::npos, svg.find("\n.node.loop{fill:#0072b2}\n"));
    EXPECT_NE(std::string::npos, svg.find("\n.node.leave{fill:#cc79a7}\n"));

    // Circles in table order, each with its role's class, at the plain
    // document's place, with the node's whole text as its title.
    size_t at = svg.find("<circle class=\"node"), plain_at = plain.find("<circle class=\"node");
    // Walks both documents in step. The search text leaves out the closing quote so that it
    // matches both "node" and "node loop". Indexing nodes and roles by i relies on the circles
    // being in table order.
    for (int i = 0; i < g.circle_count; i++) {
        SCOPED_TRACE(nodes[i].targetname);
        ASSERT_NE(std::string::npos, at);
        size_t end = svg.find("</circle>\n", at), plain_end = plain.find("</circle>\n", plain_at);
        const std::string element = svg.substr(at, end - at), plain_element = plain.substr(plain_at, plain_end - plain_at);
        EXPECT_EQ(std::string("node ") + pv_role_style_of(roles[i]).cls, attribute(element, "class"));
        EXPECT_EQ(attribute(plain_element, "cx"), attribute(element, "cx"));
        EXPECT_EQ(attribute(plain_element, "cy"), attribute(element, "cy"));
        char text[PV_NODE_TEXT_SIZE];
        preview_node_text(nodes[i], text, sizeof text);
        // The text is compared unescaped, which holds because these nodes contain nothing to
        // escape; its line breaks are written as they are.
        EXPECT_EQ("<title>" + std::string(text) + "</title>", element.substr(element.find("<title>")));
        at = svg.find("<circle class=\"node", end);
        plain_at = plain.find("<circle class=\"node", plain_end);
    }
    EXPECT_NE(std::string::npos, svg.find("<circle class=\"node loop\" cx=\"753\" cy=\"172\" r=\"5\"><title>"
                                          "heli_path_circle1\nx 636, y 636, z 1100\ntarget heli_path_circle2\n"
                                          "airspeed 40, accel 15, delay 3</title></circle>\n"));
    EXPECT_NE(std::string::npos, svg.find("<circle class=\"node start\" cx=\"323\" cy=\"306\""));

    // The frame and the arrows are the plain document's.
    for (const char *element : {"<rect class=\"frame\"", "<line class=\"shaft\"", "<polygon class=\"head\""}) {
        // Takes everything from the first such element to the end of the last one's line. For
        // shafts that includes the heads between them, so order and adjacency are compared as
        // well.
        size_t a = plain.find(element), b = plain.rfind(element);
        ASSERT_NE(std::string::npos, a);
        size_t line_end = plain.find('\n', b);
        EXPECT_NE(std::string::npos, svg.find(plain.substr(a, line_end - a))) << element;
    }

    // The legend last, on top: its box and a row per role played.
    size_t legend = svg.find("<g class=\"legend\">\n<rect x=\"308\" y=\"8\" width=\"168\" height=\"56\"/>\n");
    ASSERT_NE(std::string::npos, legend);
    EXPECT_GT(legend, svg.rfind("<polygon class=\"head\""));
    EXPECT_NE(std::string::npos, svg.find("<circle class=\"node loop\" cx=\"319\" cy=\"18\" r=\"5\"/>\n"
                                          "<text x=\"330\" y=\"23\">loop</text>\n", legend));
    EXPECT_NE(std::string::npos, svg.find("<circle class=\"node crash\" cx=\"399\" cy=\"18\" r=\"5\"/>\n"
                                          "<text x=\"410\" y=\"23\">crash</text>\n", legend));
    // The default path plays six roles, and each legend row has one text element.
    size_t rows = 0;
    for (size_t p = svg.find("<text ", legend); p != std::string::npos; p = svg.find("<text ", p + 1))
        rows++;
    EXPECT_EQ(6u, rows);
    // The end tag and its newline are 7 characters, so its first occurrence must also be the end
    // of the document.
    EXPECT_EQ(svg.size() - 7, svg.find("</svg>\n"));
}

struct failing_sink {
    int fail_at = -1;  // the call that fails, counting from 0; -1 never
    int calls = 0;
    std::string taken;
};

int failing_sink_fn(void *context, const char *data, size_t size)
{
    failing_sink *s = static_cast<failing_sink *>(context);
    // Compares the index of this call, then counts it, so a refused call is included in calls but
    // its data is not taken.
    if (s->calls++ == s->fail_at)
        return 0;
    s->taken.append(data, size);
    return 1;
}

TEST(PreviewSvg, StopsAtTheFirstFailedWrite)
{
    init_hp();
    ASSERT_NE(0, hp_create());
    pv_geometry g;
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    failing_sink whole;
    ASSERT_EQ(1, preview_svg_write(g, nodes, 884, 612, failing_sink_fn, &whole));
    EXPECT_EQ(preview_svg_string(g, nodes, 884, 612), whole.taken);
    // The complete run above tells how many writes there are, and each of them is made to fail
    // once.
    for (int k = 0; k < whole.calls; k++) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        failing_sink s;
        s.fail_at = k;
        EXPECT_EQ(0, preview_svg_write(g, nodes, 884, 612, failing_sink_fn, &s));
        // One more call than k would mean the writer went on after the refusal.
        EXPECT_EQ(k + 1, s.calls);
        // What was taken before the failure must be a prefix of the complete document.
        EXPECT_EQ(0u, whole.taken.find(s.taken));
    }
}

} // namespace
