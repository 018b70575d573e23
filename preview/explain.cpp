// The node texts, the scale bar and the ring of the preview, for the editor
// and the SVG writer alike.
#include "preview/explain.h"

#include <cmath>
#include <cstdio>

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
