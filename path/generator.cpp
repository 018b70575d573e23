#include "generator.h"

#include "node_names.h"
#include "nodes.h"
#include "settings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

// A node position or height, clamped into the table's 32-bit fields.
static int32_t fit(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (int32_t)v;
}

// centre + radius * (cosine or sine), carried with a 64-bit significand and
// truncated toward zero. In double precision 4000 + 1000 * 6.1e-17 would
// already round to 4000; the wider sum keeps it just below.
static int32_t circle_coord(int64_t centre, int64_t radius, double trig)
{
    long double v = (long double)centre + (long double)radius * (long double)trig;
    // |v| stays below 2^35 for any 32-bit settings, so the cast is exact.
    return fit((int64_t)v);
}

namespace {

struct approach_path {
    const char *direction;  // "north", "south", "west"
    const char *name;       // the numbered nodes' prefix
    int64_t start_x, start_y;
    int64_t first_x, first_y;  // numbered node 1, 50 units inside the start
    int64_t step_x, step_y;    // from one numbered node to the next
};

} // namespace

// Names are formatted wider than the table keeps them (hp_add_node cuts to
// 31 characters); no name made before the table is full comes near that.
static int add_approach(const approach_path &p, int64_t count, int32_t z)
{
    char comment[64], name[48], target[48];

    std::snprintf(comment, sizeof comment, "// Heli approach %s 1 (heli start)", p.direction);
    std::snprintf(target, sizeof target, "%s1", p.name);
    int result = hp_add_node(comment, fit(p.start_x), fit(p.start_y), z, HP_NODE_START, target,
                             hp.airspeed_approach, hp.accel_approach, 0, 0);
    if (!result)
        return 0;

    for (int64_t k = 1; k <= count; k++) {
        std::snprintf(comment, sizeof comment, "// Heli approach %s %lld", p.direction, (long long)(k + 1));
        std::snprintf(name, sizeof name, "%s%lld", p.name, (long long)k);
        if (k == count)
            std::snprintf(target, sizeof target, HP_NODE_APPROACH_CENTER);
        else
            std::snprintf(target, sizeof target, "%s%lld", p.name, (long long)(k + 1));
        result = hp_add_node(comment, fit(p.first_x + p.step_x * (k - 1)), fit(p.first_y + p.step_y * (k - 1)),
                             z, name, target, hp.airspeed_approach, hp.accel_approach, 0, 0);
        if (!result)
            return 0;
    }
    return result;
}

int hp_create()
{
    hp_clear_nodes();

    const int64_t xmin = hp.x1 < hp.x2 ? hp.x1 : hp.x2;
    const int64_t xmax = hp.x1 < hp.x2 ? hp.x2 : hp.x1;
    const int64_t ymin = hp.y1 < hp.y2 ? hp.y1 : hp.y2;
    const int64_t ymax = hp.y1 < hp.y2 ? hp.y2 : hp.y1;
    const int64_t hx = (xmax - xmin) / 2;
    const int64_t hy = (ymax - ymin) / 2;
    const int64_t cx = xmin + hx;
    const int64_t cy = ymin + hy;
    const int64_t rx = hx + hp.xradius_expand;
    const int64_t ry = hy + hp.yradius_expand;
    // A contraction shrinks the loop only; the approach paths keep the half size.
    const int64_t ox = hp.xradius_expand < 0 ? rx - hp.xradius_expand : rx;
    const int64_t oy = hp.yradius_expand < 0 ? ry - hp.yradius_expand : ry;
    const int64_t z0 = (int64_t)hp.zmax + hp.zoffset;
    const int32_t z = fit(z0);

    char comment[64], name[48], target[48];
    int result = 0;

    if (hp.nodes_circle >= 1) {
        const double step = 6.283185307179586 / hp.nodes_circle;
        for (int64_t i = 1; i <= hp.nodes_circle; i++) {
            const double angle = step * (double)i;
            std::snprintf(comment, sizeof comment, "// Circle path node %lld", (long long)i);
            std::snprintf(name, sizeof name, HP_NODE_CIRCLE "%lld", (long long)i);
            std::snprintf(target, sizeof target, HP_NODE_CIRCLE "%lld",
                          (long long)(i == hp.nodes_circle ? 1 : i + 1));
            result = hp_add_node(comment, circle_coord(cx, rx, std::cos(angle)),
                                 circle_coord(cy, ry, std::sin(angle)), fit(z0 + 100), name, target,
                                 hp.airspeed_circle, hp.accel_circle, hp.delay_circle, 1);
            if (!result)
                return 0;
        }
    }

    std::snprintf(target, sizeof target, HP_NODE_CIRCLE "%d", (int)hp.nodes_circle);
    if (!hp_add_node("// Heli loop start", fit(cx), fit(cy), fit(z0 + 50), HP_NODE_LOOP_START, target,
                     hp.airspeed_circle, hp.accel_circle, 0, 1))
        return 0;
    if (!hp_add_node("// Heli approach center", fit(cx), fit(cy), z, HP_NODE_APPROACH_CENTER, nullptr,
                     hp.airspeed_approach, hp.accel_approach, 0, 0))
        return 0;
    if (!hp_add_node("// Heli dest node", fit(cx - 50), fit(cy - 50), z, HP_NODE_DEST, HP_NODE_APPROACH_CENTER,
                     hp.airspeed_approach, hp.accel_approach, 0, 0))
        return 0;

    // Spacing is divided first and multiplied afterwards, so the numbered
    // nodes sit at whole multiples of the truncated spacing.
    const int64_t count = (int64_t)hp.nodes_approach - 2;
    const int64_t sx = count >= 1 ? (ox + 350) / count : 0;
    const int64_t sy = count >= 1 ? (oy + 350) / count : 0;
    const approach_path paths[3] = {
        {"north", HP_NODE_APPROACH_NORTH, cx, cy + oy + 400, cx, cy + oy + 350, 0, -sy},
        {"south", HP_NODE_APPROACH_SOUTH, cx, cy - oy - 400, cx, cy - oy - 350, 0, sy},
        {"west", HP_NODE_APPROACH_WEST, cx - ox - 400, cy, cx - ox - 350, cy, sx, 0},
    };
    for (const approach_path &p : paths)
        if (!add_approach(p, count, z))
            return 0;

    if (!hp_add_node("// Heli crash path 1 (crash start)", fit(cx), fit(cy), fit(z0 + 75), HP_NODE_CRASH_START,
                     HP_NODE_CRASH_1, hp.airspeed_crash, hp.accel_crash, 0, 2))
        return 0;
    if (!hp_add_node("// Heli crash path 2", fit(cx + rx + 200), fit(cy + ry + 200), z, HP_NODE_CRASH_1, nullptr,
                     hp.airspeed_crash, hp.accel_crash, 0, 2))
        return 0;

    // The centre plus or minus the larger corner coordinate, not the corners.
    const struct { const char *comment; int64_t x, y; } leaves[4] = {
        {"// Heli leave north east", cx + xmax, cy + ymax},
        {"// Heli leave north west", cx - xmax, cy + ymax},
        {"// Heli leave south west", cx - xmax, cy - ymax},
        {"// Heli leave south east", cx + xmax, cy - ymax},
    };
    for (const auto &leave : leaves) {
        result = hp_add_node(leave.comment, fit(leave.x), fit(leave.y), z, HP_NODE_LEAVE, nullptr, 0, 0, 0, 2);
        if (!result)
            return 0;
    }
    return result;
}
