// Writes a pv_geometry as SVG through a sink, or into a string.
// Called by the command line's preview command and by the tests; it never
// computes a coordinate of its own beyond a box's centre and a rectangle's
// size, so the numbers in the file are those the window draws.
#include "preview/svg.h"

#include "preview/explain.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The frame is stroked 2 pixels wide and clipped to its own box: what stays
// is the inner pixel of each side, exactly the border FrameRect paints
// (columns left and right - 1, rows top and bottom - 1).
const char svg_head_format[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" style=\"background:#f0f0f0\">\n"
    "<style>\n"
    ".frame{fill:none;stroke:#f00;stroke-width:2px;clip-path:url(#inside)}\n"
    ".node{fill:#fff;stroke:#000;stroke-width:1px}\n"
    ".shaft{fill:none;stroke:#000;stroke-width:1px}\n"
    ".head{fill:#fff;stroke:#000;stroke-width:1px}\n"
    "</style>\n"
    "<clipPath id=\"inside\" clipPathUnits=\"objectBoundingBox\"><path d=\"M0 0H1V1H0Z\"/></clipPath>\n";

// Text as XML character data, ASCII only: markup characters and bytes of
// 128 or more as character references, control characters XML cannot
// carry as U+FFFD, a line break as itself where keep_line_breaks. Reads up
// to size bytes or the first zero. At most 8 bytes per input byte.
void escape_text(const char *text, size_t size, bool keep_line_breaks, std::string &out)
{
    for (size_t i = 0; i < size && text[i] != '\0'; i++) {
        unsigned char c = (unsigned char)text[i];
        const char *ref = nullptr;
        char number[9];
        switch (c) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        case '\'': ref = "&apos;"; break;
        default:
            if (c == '\n' && keep_line_breaks) {
                ref = nullptr;
            } else if (c == '\t' || c == '\n' || c == '\r' || c >= 0x7f) {
                std::snprintf(number, sizeof number, "&#x%X;", (unsigned)c);
                ref = number;
            } else if (c < 0x20) {
                ref = "&#xFFFD;";  // XML 1.0 has no way to carry these
            }
        }
        if (ref)
            out += ref;
        else
            out += (char)c;
    }
}

// Appends v in decimal, as "%d" writes it.
void append_int(std::string &out, int64_t v)
{
    char digits[24];
    size_t n = 0;
    uint64_t u = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        out += '-';
    while (n)
        out += digits[--n];
}

struct writer {
    pv_sink_fn sink;
    void *context;
    bool ok;

    // Formats one piece into a fixed buffer and hands it to the sink. Every
    // piece fits: at most six 64-bit numbers, or one escaped name.
    void put(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
};

} // namespace

void writer::put(const char *format, ...)
{
    if (!ok)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    ok = n >= 0 && (size_t)n < sizeof buffer && sink(context, buffer, (size_t)n) != 0;
}

// Each run of polygons of one grey in one group of the given class, which
// carries the fill (and attributes, where given).
static void write_level(writer &w, const pv_level &level, const char *cls, const char *attributes)
{
    // A level has tens of thousands of polygons: each is built in one string
    // (a hull may have many points) and handed to the sink whole.
    std::string line;
    bool open = false;
    unsigned char grey = 0;
    for (size_t i = 0; i < level.polygons.size() && w.ok; i++) {
        const pv_level_polygon &p = level.polygons[i];
        if (p.first > level.points.size() || level.points.size() - p.first < p.count)
            continue;
        line.clear();
        if (!open || p.grey != grey) {
            if (open)
                line += "</g>\n";
            // The grey as #rrggbb: the spelling every browser takes.
            static const char hex[] = "0123456789abcdef";
            const char digits[2] = {hex[p.grey >> 4], hex[p.grey & 15]};
            line += "<g class=\"";
            line += cls;
            line += "\" fill=\"#";
            for (int k = 0; k < 3; k++)
                line.append(digits, 2);
            line += '"';
            line += attributes;
            line += ">\n";
            open = true;
            grey = p.grey;
        }
        line += "<polygon points=\"";
        for (uint32_t k = 0; k < p.count; k++) {
            const pv_point &q = level.points[p.first + k];
            if (k)
                line += ' ';
            append_int(line, q.x);
            line += ',';
            append_int(line, q.y);
        }
        line += "\"/>\n";
        w.ok = w.sink(w.context, line.data(), line.size()) != 0;
    }
    if (open && w.ok)
        w.ok = w.sink(w.context, "</g>\n", 5) != 0;
}

int preview_svg_write(const pv_geometry &g, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, pv_sink_fn sink, void *context,
                      const pv_level *level, const pv_svg_extras &extras)
{
    writer w = {sink, context, true};
    w.put(svg_head_format, client_width > 0 ? (int)client_width : 0, client_height > 0 ? (int)client_height : 0);

    // Roles: each role's fill, and the legend's box and text.
    if (extras.roles) {
        w.put("<style>\n");
        for (int r = 0; r < PV_ROLE_COUNT; r++) {
            const pv_role_style &style = pv_role_style_of((check_role)r);
            w.put(".node.%s{fill:#%02x%02x%02x}\n", style.cls, style.red, style.green, style.blue);
        }
        w.put(".legend{fill:#fff;stroke:#000;stroke-width:1px}\n"
              ".legend text{fill:#000;stroke:none;font:12px sans-serif}\n"
              "</style>\n");
    }

    // The current path: grey, dashed links, small pale circles.
    const bool current = extras.current && extras.current_nodes &&
                         (!extras.current->circles.empty() || !extras.current->links.empty());
    if (current)
        w.put("<style>\n"
              ".current{fill:none;stroke:#606060;stroke-width:1px;stroke-dasharray:4 3}\n"
              "circle.current{fill:#e0e0e0;stroke-dasharray:none}\n"
              "</style>\n");

    // The level outside the frame: clipped to the preview area less the
    // frame's rectangle (edges included), which the level inside fills.
    if (extras.outside && !extras.outside->polygons.empty() && g.frame_drawn) {
        const pv_rect a = preview_area(client_width, client_height), &f = g.frame;
        w.put("<clipPath id=\"outside\"><path clip-rule=\"evenodd\" d=\"M%d %dH%dV%dH%dZ M%d %dH%dV%dH%dZ\"/>"
              "</clipPath>\n",
              (int)a.left, (int)a.top, (int)a.right, (int)a.bottom, (int)a.left, (int)f.left, (int)f.top,
              (int)f.right, (int)f.bottom, (int)f.left);
        write_level(w, *extras.outside, "level outside", " clip-path=\"url(#outside)\"");
    }
    if (level)
        write_level(w, *level, "level", "");

    const pv_rect &f = g.frame;
    if (g.frame_drawn)
        w.put("<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%lld\" height=\"%lld\"/>\n", (int)f.left,
              (int)f.top, (long long)f.right - f.left, (long long)f.bottom - f.top);

    std::string line;
    if (current) {
        for (const pv_current_link &l : extras.current->links)
            w.put("<line class=\"current\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", (int)l.a.x, (int)l.a.y,
                  (int)l.b.x, (int)l.b.y);
        for (const pv_current_circle &c : extras.current->circles) {
            if (!w.ok || c.node >= extras.current_nodes->nodes.size())
                continue;
            line = "<circle class=\"current\" cx=\"";
            append_int(line, c.centre.x);
            line += "\" cy=\"";
            append_int(line, c.centre.y);
            line += "\" r=\"";
            append_int(line, PV_CURRENT_RADIUS);
            line += "\"><title>";
            const std::string &name = extras.current_nodes->nodes[c.node].targetname;
            escape_text(name.data(), name.size(), false, line);
            line += "</title></circle>\n";
            w.ok = sink(context, line.data(), line.size()) != 0;
        }
    }

    // With roles, each circle carries its role's class and its title the
    // node's whole text, as the editor's tooltip shows it.
    for (int i = 0; i < g.circle_count && i < HP_MAX_NODES && w.ok; i++) {
        const pv_circle &c = g.circles[i];
        const bool known = c.node >= 0 && c.node < HP_MAX_NODES;
        line = "<circle class=\"node";
        if (extras.roles && known) {
            line += ' ';
            line += pv_role_style_of((*extras.roles)[c.node]).cls;
        }
        line += "\" cx=\"";
        append_int(line, ((int64_t)c.box.left + c.box.right) / 2);
        line += "\" cy=\"";
        append_int(line, ((int64_t)c.box.top + c.box.bottom) / 2);
        line += "\" r=\"5\"><title>";
        if (known && extras.roles) {
            char text[PV_NODE_TEXT_SIZE];
            size_t n = preview_node_text(table[c.node], text, sizeof text);
            escape_text(text, n, true, line);
        } else if (known) {
            escape_text(table[c.node].targetname, HP_NAME_SIZE, false, line);
        }
        line += "</title></circle>\n";
        w.ok = sink(context, line.data(), line.size()) != 0;
    }

    for (int i = 0; i < g.arrow_count && i < HP_MAX_NODES; i++) {
        const pv_arrow &a = g.arrows[i];
        w.put("<line class=\"shaft\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", (int)a.from.x, (int)a.from.y,
              (int)a.to.x, (int)a.to.y);
        w.put("<polygon class=\"head\" points=\"%d,%d %d,%d %d,%d\"/>\n", (int)a.to.x, (int)a.to.y,
              (int)a.corner1.x, (int)a.corner1.y, (int)a.corner2.x, (int)a.corner2.y);
    }
    // The legend lies on top of everything.
    if (extras.roles) {
        const pv_legend legend = preview_legend(preview_area(client_width, client_height), table, *extras.roles, &g);
        if (legend.count > 0) {
            const pv_rect &b = legend.box;
            w.put("<g class=\"legend\">\n<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n", (int)b.left,
                  (int)b.top, (int)(b.right - b.left), (int)(b.bottom - b.top));
            for (int k = 0; k < legend.count; k++) {
                const pv_legend_row &row = legend.rows[k];
                // The text's top at text_at: its baseline about 12 pixels lower.
                w.put("<circle class=\"node %s\" cx=\"%d\" cy=\"%d\" r=\"5\"/>\n<text x=\"%d\" y=\"%d\">%s</text>\n",
                      pv_role_style_of(row.role).cls, (int)(row.swatch.left + 5), (int)(row.swatch.top + 5),
                      (int)row.text_at.x, (int)(row.text_at.y + 12), pv_role_style_of(row.role).label);
            }
            w.put("</g>\n");
        }
    }
    w.put("</svg>\n");
    return w.ok ? 1 : 0;
}

// --- In memory ---

static int string_sink(void *context, const char *data, size_t size)
{
    static_cast<std::string *>(context)->append(data, size);
    return 1;
}

std::string preview_svg_string(const pv_geometry &g, const hp_node (&table)[HP_MAX_NODES],
                               int32_t client_width, int32_t client_height, const pv_level *level,
                               const pv_svg_extras &extras)
{
    std::string s;
    preview_svg_write(g, table, client_width, client_height, string_sink, &s, level, extras);
    return s;
}
