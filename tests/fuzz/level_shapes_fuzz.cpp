// libFuzzer target: the brush and patch block parser and the top view built
// on it take any bytes without crashing, hanging or reading out of bounds,
// and what they return is finite and shaped as promised.
#include "level/shapes.h"
#include "level/top_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The block sits inside a larger text, as it does in a map: bytes past
    // its end must not be read (the sanitizer's redzone after the copy).
    std::vector<char> text(data, data + size);
    lv_shape shape;
    lv_reject reject;
    if (!lv_parse_block(text.data(), 0, text.size(), 1, &shape, &reject)) {
        // A reject names its line, inside the text, and a cause of its kind.
        check(reject.reason == "line " + std::to_string(reject.line) + reject.reason.substr(reject.reason.find(':')));
        check(reject.line >= 1 && reject.line <= 1 + (size_t)std::count(text.begin(), text.end(), '\n'));
        check(reject.cause >= 0 && reject.cause < LV_CAUSE_COUNT);
        check(reject.kind == LV_PATCH || reject.cause != LV_GRID);
        return 0;
    }
    for (const lv_vec3 &p : shape.points)
        check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    if (shape.kind == LV_BRUSH)
        check(shape.points.size() >= 4 && shape.rows == 0);
    else
        check(shape.rows >= 2 && shape.columns >= 2 &&
              shape.points.size() == (size_t)shape.rows * (size_t)shape.columns);

    // Placed twice: as written, and turned and scaled as a prefab may be.
    lv_top_view view;
    const double c = std::cos(0.5), s = std::sin(0.5);
    const lv_transform turned = {{{3 * c, -3 * s, 0, 1e5}, {3 * s, 3 * c, 0, -7}, {0, 0, 3, 40}}};
    lv_top_view_add(&view, shape, lv_identity);
    lv_top_view_add(&view, shape, turned);
    lv_top_view_finish(&view);
    for (const lv_outline &o : view.outlines) {
        check(o.count >= 3 && o.first + o.count <= view.points.size() && std::isfinite(o.top));
        check(o.grey >= LV_GREY_HIGH && o.grey <= LV_GREY_LOW);
        for (uint32_t i = 0; i < o.count; i++) {
            const lv_point2 &p = view.points[o.first + i];
            check(std::isfinite(p.x) && std::isfinite(p.y));
            check(p.x >= o.min_x && p.x <= o.max_x && p.y >= o.min_y && p.y <= o.max_y);
        }
    }
    if (!view.outlines.empty()) {
        const lv_outline &o = view.outlines.back();
        double top = 0;
        // The highest outline holds its own first corner.
        check(lv_top_beneath(view, view.points[o.first].x, view.points[o.first].y, &top) == 1 && top == o.top);
    }
    return 0;
}
