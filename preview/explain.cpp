// The roles and their legend, the node texts, the scale bar and the ring of
// the preview, for the editor and the SVG writer alike.
#include "preview/explain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// --- Roles ---

// A name of the table read within its bytes.
static std::string name_of(const char (&name)[HP_NAME_SIZE])
{
    const void *end = std::memchr(name, '\0', HP_NAME_SIZE);
    return std::string(name, end ? (size_t)((const char *)end - name) : (size_t)HP_NAME_SIZE);
}

void preview_roles(const hp_node (&table)[HP_MAX_NODES], check_role (&roles)[HP_MAX_NODES])
{
    // The nodes as the level's entities a map written from them would hold,
    // in table order, which is their order in the map.
    std::vector<check_entity> entities;
    std::vector<int> index;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        roles[i] = ROLE_NONE;
        const hp_node &n = table[i];
        if (n.used != 1)
            continue;
        check_entity e;
        e.classname = "script_origin";
        e.targetname = name_of(n.targetname);
        e.target = name_of(n.target);
        e.has_origin = true;
        e.x = n.x, e.y = n.y, e.z = n.z;
        e.airspeed = std::to_string(n.airspeed);
        e.accel = std::to_string(n.accel);
        e.delay = std::to_string(n.delay);
        entities.push_back(std::move(e));
        index.push_back(i);
    }
    std::vector<check_role> found = check_roles(entities);
    for (size_t k = 0; k < found.size() && k < index.size(); k++)
        roles[index[k]] = found[k];
}

// Index for index with check_role.
static const pv_role_style role_styles[PV_ROLE_COUNT] = {
    {255, 255, 255, "none", "no role"},
    {0x00, 0x72, 0xb2, "loop", "loop"},            // blue
    {0x00, 0x9e, 0x73, "approach", "approach"},    // bluish green
    {0xf0, 0xe4, 0x42, "dest", "dest"},            // yellow
    {0xd5, 0x5e, 0x00, "crash", "crash"},          // vermilion
    {0xe6, 0x9f, 0x00, "start", "start"},          // orange
    {0xcc, 0x79, 0xa7, "leave", "leave"},          // reddish purple
};

const pv_role_style &pv_role_style_of(check_role role)
{
    return (unsigned)role < (unsigned)PV_ROLE_COUNT ? role_styles[role] : role_styles[ROLE_NONE];
}

// The legend's rows laid out from the box's top left corner, in two
// columns filled top down.
static void lay_out(pv_legend *legend, int32_t left, int32_t top)
{
    const int rows = (legend->count + 1) / 2;
    for (int k = 0; k < legend->count; k++) {
        pv_legend_row &row = legend->rows[k];
        const int32_t x = left + 4 + PV_LEGEND_COLUMN * (k / rows), y = top + 4 + PV_LEGEND_ROW * (k % rows);
        row.swatch = {x + 2, y + 1, x + 12, y + 11};
        row.text_at = {x + 18, y - 1};
    }
    legend->box = {left, top, left + PV_LEGEND_WIDTH, top + 8 + PV_LEGEND_ROW * rows};
}

pv_legend preview_legend(const pv_rect &area, const hp_node (&table)[HP_MAX_NODES],
                         const check_role (&roles)[HP_MAX_NODES], const pv_geometry *g)
{
    bool present[PV_ROLE_COUNT] = {};
    for (int i = 0; i < HP_MAX_NODES; i++)
        if (table[i].used == 1)
            present[(unsigned)roles[i] < (unsigned)PV_ROLE_COUNT ? roles[i] : ROLE_NONE] = true;
    static const check_role order[PV_ROLE_COUNT] = {ROLE_LOOP, ROLE_APPROACH, ROLE_DEST, ROLE_CRASH,
                                                    ROLE_START, ROLE_LEAVE, ROLE_NONE};
    pv_legend legend = {};
    for (check_role role : order)
        if (present[role])
            legend.rows[legend.count++].role = role;
    const int32_t height = 8 + PV_LEGEND_ROW * ((legend.count + 1) / 2);
    const pv_point corners[3] = {{area.left + 8, area.top + 8},
                                 {area.right - 8 - PV_LEGEND_WIDTH, area.top + 8},
                                 {area.right - 8 - PV_LEGEND_WIDTH, area.bottom - 8 - height}};
    for (const pv_point &c : corners) {
        bool covers = false;
        for (int i = 0; g && i < g->circle_count && !covers; i++) {
            const pv_rect &b = g->circles[i].box;
            covers = b.left < c.x + PV_LEGEND_WIDTH + 2 && c.x - 2 < b.right && b.top < c.y + height + 2 &&
                     c.y - 2 < b.bottom;
        }
        if (!covers) {
            lay_out(&legend, c.x, c.y);
            return legend;
        }
    }
    lay_out(&legend, corners[0].x, corners[0].y);
    return legend;
}

// --- A node's text ---

size_t preview_node_text(const hp_node &node, char *out, size_t size)
{
    if (size == 0)
        return 0;
    char target[HP_NAME_SIZE + 16];
    if (node.target[0] != '\0')
        std::snprintf(target, sizeof target, "target %.*s", (int)HP_NAME_SIZE, node.target);
    else
        std::snprintf(target, sizeof target, "no target");
    int n = std::snprintf(out, size, "%.*s\nx %d, y %d, z %d\n%s\nairspeed %d, accel %d, delay %d",
                          (int)HP_NAME_SIZE, node.targetname, (int)node.x, (int)node.y, (int)node.z, target,
                          (int)node.airspeed, (int)node.accel, (int)node.delay);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return (size_t)n < size ? (size_t)n : size - 1;
}

// --- The scale bar ---

pv_scale_bar preview_scale_bar(const pv_transform &t, const pv_rect &area)
{
    pv_scale_bar bar = {};
    const double s = pv_scale(t);
    // Room for the bar, its text above it and a margin of 10 pixels.
    if (!(s > 0) || !std::isfinite(s) || (int64_t)area.right - area.left < PV_SCALE_BAR_MAX + 20 ||
        (int64_t)area.bottom - area.top < 40)
        return bar;
    // The longest of 1, 2 and 5 times 10^k units within the bar's room.
    double best = 0;
    for (int power = 9; power >= -6 && best == 0; power--)
        for (double m : {5.0, 2.0, 1.0})
            if (m * std::pow(10.0, power) * s <= PV_SCALE_BAR_MAX) {
                best = m * std::pow(10.0, power);
                break;
            }
    if (best == 0)
        return bar;
    bar.shown = true;
    bar.units = best;
    int32_t length = (int32_t)(best * s);
    bar.from = {area.left + 10, area.bottom - 10};
    bar.to = {bar.from.x + length, bar.from.y};
    bar.text_at = {bar.from.x, bar.from.y - 18};
    std::snprintf(bar.text, sizeof bar.text, "%g %s", best, best == 1 ? "unit" : "units");
    return bar;
}

// --- The ring ---

pv_rect preview_ring(const pv_transform &t, double x, double y)
{
    // A centre is at most INT32_MAX - 5 from either end; the ring is kept
    // within range by moving it inward where it would leave it.
    pv_point c = pv_circle_centre(t, x, y);
    const int32_t half = PV_RING_SIZE / 2;
    int64_t cx = c.x, cy = c.y;
    cx = cx < INT32_MIN + half ? INT32_MIN + half : cx > INT32_MAX - half ? INT32_MAX - half : cx;
    cy = cy < INT32_MIN + half ? INT32_MIN + half : cy > INT32_MAX - half ? INT32_MAX - half : cy;
    return {(int32_t)(cx - half), (int32_t)(cy - half), (int32_t)(cx + half), (int32_t)(cy + half)};
}
