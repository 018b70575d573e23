// The level's top view built from a read level. Each file's blocks are
// parsed at most once, on the first placement that needs them; what a file
// draws does not depend on where it is placed, so its kept shapes are
// already free of trigger entities and tool brushes.
#include "level/level_view.h"

#include <cctype>
#include <unordered_map>

lv_transform level_to_lv_transform(const level_transform &t)
{
    lv_transform out;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            out.m[i][j] = t.m[i][j];
        out.m[i][3] = t.t[i];
    }
    return out;
}

namespace {

bool is_trigger(const map_entity &e)
{
    const std::string_view *c = map_value(e, "classname");
    static const char prefix[] = "trigger";
    const size_t n = sizeof prefix - 1;
    if (!c || c->size() < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)(*c)[i]) != prefix[i])
            return false;
    return true;
}

// One file's drawable shapes: those of its trigger entities and its tool
// brushes already left out, so every placement adds them all.
struct parsed_file {
    std::vector<lv_shape> shapes;
    // Most that one placement adds to the top view: an outline per brush
    // and per patch cell, and every point pushed on the way (a brush's
    // vertices before its hull, four per cell).
    size_t outlines = 0, points = 0;
};

// A rejected block's reason comes as "line N: what"; the warning names the
// file in the form "FILE:N: what".
std::string located(const level_file &file, const std::string &reason)
{
    static const char prefix[] = "line ";
    if (reason.compare(0, sizeof prefix - 1, prefix) == 0)
        return file.path + ":" + reason.substr(sizeof prefix - 1);
    return file.path + ": " + reason;
}

} // namespace

level_view_counts level_top_view(const level &lv, lv_top_view *view, std::vector<std::string> *warnings)
{
    level_view_counts counts;
    *view = lv_top_view();
    if (lv.files.empty())
        return counts;

    std::unordered_map<const level_file *, parsed_file> cache;
    std::string first_reject, reason;
    auto parsed = [&](const level_file *file) -> const parsed_file & {
        auto found = cache.find(file);
        if (found != cache.end())
            return found->second;
        parsed_file &p = cache[file];
        for (const map_entity &e : file->entities) {
            if (is_trigger(e))
                continue;
            for (const map_block &b : e.blocks) {
                counts.blocks++;
                lv_shape shape;
                if (!lv_parse_block(file->text.data(), b.begin, b.end, b.line, &shape, &reason)) {
                    if (counts.rejected++ == 0)
                        first_reject = located(*file, reason);
                    continue;
                }
                if (!shape.drawn)
                    continue;
                if (shape.kind == LV_BRUSH) {
                    p.outlines += 1;
                    p.points += shape.points.size();
                } else if (shape.rows > 1 && shape.columns > 1) {
                    p.outlines += (size_t)(shape.rows - 1) * (size_t)(shape.columns - 1);
                    p.points += 4 * (size_t)(shape.rows - 1) * (size_t)(shape.columns - 1);
                }
                p.shapes.push_back(std::move(shape));
            }
        }
        return p;
    };

    // Every placed file is parsed first, so the room all placements need is
    // known before any is added and neither vector grows by copying (nor
    // touches pages it never uses: room reserved beyond the hulls' points
    // stays untouched).
    size_t outlines = 0, points = 0;
    for (size_t k = 0; k <= lv.placements.size(); k++) {
        const parsed_file &p = parsed(k == 0 ? lv.files[0].get() : lv.placements[k - 1].file);
        outlines += p.outlines;
        points += p.points;
    }
    view->outlines.reserve(outlines);
    view->points.reserve(points);

    for (size_t k = 0; k <= lv.placements.size(); k++) {
        const level_file *file = k == 0 ? lv.files[0].get() : lv.placements[k - 1].file;
        lv_transform t = k == 0 ? lv_identity : level_to_lv_transform(lv.placements[k - 1].transform);
        const parsed_file &p = parsed(file);
        for (const lv_shape &shape : p.shapes)
            lv_top_view_add(view, shape, t);
    }
    lv_top_view_finish(view);
    counts.outlines = view->outlines.size();
    if (counts.rejected && warnings)
        warnings->push_back(std::to_string(counts.rejected) + " brushes and patches could not be drawn; the first: " +
                            first_reject);
    return counts;
}

int level_ground_beneath(const lv_top_view &view, double x, double y, double *top)
{
    return lv_top_beneath(view, x, y, top);
}
