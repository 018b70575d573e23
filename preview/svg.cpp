// Writes a pv_geometry as SVG through a sink, or into a string.
// Called by the command line's preview command and by the tests; it never
// computes a coordinate of its own beyond a box's centre and a rectangle's
// size, so the numbers in the file are those the window draws.
#include "preview/svg.h"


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

// A name as XML character data, ASCII only. At most 8 bytes per input byte.
void escape_name(const char (&name)[HP_NAME_SIZE], char (&out)[HP_NAME_SIZE * 8 + 1])
{
    size_t o = 0;
    for (size_t i = 0; i < HP_NAME_SIZE && name[i] != '\0'; i++) {
        unsigned char c = (unsigned char)name[i];
        const char *ref = nullptr;
        char number[9];
        switch (c) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        case '\'': ref = "&apos;"; break;
        default:
            if (c == '\t' || c == '\n' || c == '\r' || c >= 0x7f) {
                std::snprintf(number, sizeof number, "&#x%X;", (unsigned)c);
                ref = number;
            } else if (c < 0x20) {
                ref = "&#xFFFD;";  // XML 1.0 has no way to carry these
            }
        }
        if (ref) {
            size_t n = std::strlen(ref);
            std::memcpy(out + o, ref, n);
            o += n;
        } else {
            out[o++] = (char)c;
        }
    }
    out[o] = '\0';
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

int preview_svg_write(const pv_geometry &g, const hp_node (&table)[HP_MAX_NODES],
                      int32_t client_width, int32_t client_height, pv_sink_fn sink, void *context,
                      const pv_level *level)
{
    writer w = {sink, context, true};
    w.put(svg_head_format, client_width > 0 ? (int)client_width : 0, client_height > 0 ? (int)client_height : 0);

    // A level has tens of thousands of polygons: each is built in one string
    // (a hull may have many points) and handed to the sink whole. A run of
    // polygons of one grey shares one group, which carries the fill.
    std::string line;
    bool open = false;
    unsigned char grey = 0;
    for (size_t i = 0; level && i < level->polygons.size() && w.ok; i++) {
        const pv_level_polygon &p = level->polygons[i];
        if (p.first > level->points.size() || level->points.size() - p.first < p.count)
            continue;
        line.clear();
        if (!open || p.grey != grey) {
            if (open)
                line += "</g>\n";
            // The grey as #rrggbb: the spelling every browser takes.
            static const char hex[] = "0123456789abcdef";
            const char digits[2] = {hex[p.grey >> 4], hex[p.grey & 15]};
            line += "<g class=\"level\" fill=\"#";
            for (int k = 0; k < 3; k++)
                line.append(digits, 2);
            line += "\">\n";
            open = true;
            grey = p.grey;
        }
        line += "<polygon points=\"";
        for (uint32_t k = 0; k < p.count; k++) {
            const pv_point &q = level->points[p.first + k];
            if (k)
                line += ' ';
            append_int(line, q.x);
            line += ',';
            append_int(line, q.y);
        }
        line += "\"/>\n";
        w.ok = sink(context, line.data(), line.size()) != 0;
    }
    if (open && w.ok)
        w.ok = sink(context, "</g>\n", 5) != 0;

    const pv_rect &f = g.frame;
    if (g.frame_drawn)
        w.put("<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%lld\" height=\"%lld\"/>\n", (int)f.left,
              (int)f.top, (long long)f.right - f.left, (long long)f.bottom - f.top);

    for (int i = 0; i < g.circle_count && i < HP_MAX_NODES; i++) {
        const pv_circle &c = g.circles[i];
        char name[HP_NAME_SIZE * 8 + 1] = "";
        if (c.node >= 0 && c.node < HP_MAX_NODES)
            escape_name(table[c.node].targetname, name);
        w.put("<circle class=\"node\" cx=\"%lld\" cy=\"%lld\" r=\"5\"><title>%s</title></circle>\n",
              ((long long)c.box.left + c.box.right) / 2, ((long long)c.box.top + c.box.bottom) / 2, name);
    }

    for (int i = 0; i < g.arrow_count && i < HP_MAX_NODES; i++) {
        const pv_arrow &a = g.arrows[i];
        w.put("<line class=\"shaft\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", (int)a.from.x, (int)a.from.y,
              (int)a.to.x, (int)a.to.y);
        w.put("<polygon class=\"head\" points=\"%d,%d %d,%d %d,%d\"/>\n", (int)a.to.x, (int)a.to.y,
              (int)a.corner1.x, (int)a.corner1.y, (int)a.corner2.x, (int)a.corner2.y);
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
                               int32_t client_width, int32_t client_height, const pv_level *level)
{
    std::string s;
    preview_svg_write(g, table, client_width, client_height, string_sink, &s, level);
    return s;
}
