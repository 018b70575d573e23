// The level's top view built from a read level, and the ground beneath a
// few points of it. Each file's blocks are parsed at most once, on the first
// placement that needs them; what a file draws does not depend on where it
// is placed, so its kept shapes are already free of trigger entities and
// tool brushes.
#include "level/level_view.h"

#include "path/report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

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

// A box in a file's own axes.
struct box3 {
    double lo[3], hi[3];
};

// One file's drawable shapes: those of its trigger entities and its tool
// brushes already left out, so every placement adds them all. bounds (one
// box per shape) and all (their union) are set only where the cache was
// asked for them.
struct parsed_file {
    std::vector<lv_shape> shapes;
    std::vector<box3> bounds;
    box3 all = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    // Most that one placement adds to the top view: an outline per brush
    // and per patch cell, and every point pushed on the way (a brush's
    // vertices before its hull, four per cell).
    size_t outlines = 0, points = 0;
};

// The blocks that could not be drawn, by kind and cause, each cause with
// the place of its first block, and the warning that tells them.
struct reject_tally {
    size_t count[2][LV_CAUSE_COUNT] = {};
    std::string first[2][LV_CAUSE_COUNT];  // FILE:LINE

    void add(const level_file &file, const lv_reject &r)
    {
        if (count[r.kind][r.cause]++ == 0)
            first[r.kind][r.cause] = escape_controls(file.path) + ":" + std::to_string(r.line);
    }

    // "1 brush", "2 patches".
    static std::string counted(size_t n, int kind)
    {
        return std::to_string(n) + (kind == LV_BRUSH ? (n == 1 ? " brush" : " brushes") : (n == 1 ? " patch" : " patches"));
    }

    // What the blocks of one kind and cause are, after their count.
    static std::string what(int kind, int cause, bool one)
    {
        switch (cause) {
        case LV_NO_VOLUME: return kind == LV_BRUSH ? "with no volume" : "with no area";
        case LV_GRID: return one ? "whose rows do not match its size line" : "whose rows do not match their size lines";
        case LV_NOT_A_NUMBER: return one ? "with a number that cannot be read" : "with numbers that cannot be read";
        case LV_OUT_OF_RANGE:
            return (one ? "with a coordinate beyond " : "with coordinates beyond ") + std::to_string((long)LV_MAX_COORD);
        case LV_TOO_MANY_FACES: return "with more than " + std::to_string(LV_MAX_FACES) + " faces";
        case LV_CUT_SHORT:
        default: return "cut short";
        }
    }

    // "2 brushes and 1 patch could not be drawn: 2 brushes with no volume,
    // the first at a.map:12; 1 patch whose rows do not match its size line,
    // at b.map:40", or "" when every block was drawn.
    std::string warning() const
    {
        size_t of_kind[2] = {0, 0};
        std::string causes;
        for (int kind : {LV_BRUSH, LV_PATCH})
            for (int cause = 0; cause < LV_CAUSE_COUNT; cause++) {
                size_t n = count[kind][cause];
                if (n == 0)
                    continue;
                of_kind[kind] += n;
                causes += (causes.empty() ? "" : "; ") + counted(n, kind) + " " + what(kind, cause, n == 1) +
                          (n == 1 ? ", at " : ", the first at ") + first[kind][cause];
            }
        if (causes.empty())
            return "";
        std::string blocks = of_kind[LV_BRUSH] && of_kind[LV_PATCH]
                                 ? counted(of_kind[LV_BRUSH], LV_BRUSH) + " and " + counted(of_kind[LV_PATCH], LV_PATCH)
                                 : counted(of_kind[LV_BRUSH] + of_kind[LV_PATCH], of_kind[LV_BRUSH] ? LV_BRUSH : LV_PATCH);
        return blocks + " could not be drawn: " + causes;
    }
};

// Each file's shapes, parsed at the first placement that asks, with the
// counts and the first reject as level_top_view reports them.
struct shape_cache {
    bool with_bounds;
    level_progress *progress;  // null, or counts each block parsed and stops on cancel
    level_view_counts counts;
    std::unordered_map<const level_file *, parsed_file> files;  // node-based: references stay valid
    reject_tally rejects;
    lv_reject reject;

    explicit shape_cache(bool bounds, level_progress *p = nullptr) : with_bounds(bounds), progress(p) {}

    const parsed_file &of(const level_file *file)
    {
        auto found = files.find(file);
        if (found != files.end())
            return found->second;
        parsed_file &p = files[file];
        size_t blocks = 0;
        for (const map_entity &e : file->entities)
            blocks += e.blocks.size();
        p.shapes.reserve(blocks);
        for (const map_entity &e : file->entities) {
            if (is_trigger(e))
                continue;
            for (const map_block &b : e.blocks) {
                if (progress) {
                    if (progress->cancelled())
                        return p;
                    progress->blocks_parsed.fetch_add(1, std::memory_order_relaxed);
                }
                counts.blocks++;
                lv_shape shape;
                if (!lv_parse_block(file->text.data(), b.begin, b.end, b.line, &shape, &reject)) {
                    counts.rejected++;
                    rejects.add(*file, reject);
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
        if (with_bounds) {
            p.bounds.reserve(p.shapes.size());
            for (const lv_shape &shape : p.shapes) {
                box3 b = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
                for (const lv_vec3 &v : shape.points) {
                    const double c[3] = {v.x, v.y, v.z};
                    for (int i = 0; i < 3; i++) {
                        b.lo[i] = std::min(b.lo[i], c[i]);
                        b.hi[i] = std::max(b.hi[i], c[i]);
                        p.all.lo[i] = std::min(p.all.lo[i], c[i]);
                        p.all.hi[i] = std::max(p.all.hi[i], c[i]);
                    }
                }
                p.bounds.push_back(b);
            }
        }
        return p;
    }

    void warn(std::vector<std::string> *warnings) const
    {
        if (counts.rejected && warnings)
            warnings->push_back(rejects.warning());
    }
};

} // namespace

namespace {

// A placed file and its transform, compared bit for bit.
struct placed_key {
    const level_file *file;
    unsigned char transform[sizeof(lv_transform)];

    bool operator==(const placed_key &o) const
    {
        return file == o.file && std::memcmp(transform, o.transform, sizeof transform) == 0;
    }
};

struct placed_key_hash {
    size_t operator()(const placed_key &k) const
    {
        uint64_t h = 14695981039346656037ull ^ (uint64_t)(uintptr_t)k.file;
        for (unsigned char c : k.transform)
            h = (h ^ c) * 1099511628211ull;
        return (size_t)h;
    }
};

placed_key placed_key_of(const level_placement &p)
{
    placed_key k;
    k.file = p.file;
    std::memcpy(k.transform, &p.transform, sizeof k.transform);
    return k;
}

} // namespace

level_view_counts level_top_view(const level &lv, lv_top_view *view, std::vector<std::string> *warnings,
                                 level_progress *progress)
{
    *view = lv_top_view();
    if (lv.files.empty())
        return level_view_counts();

    shape_cache cache(false, progress);
    if (progress) {
        size_t blocks = 0;
        for (const auto &file : lv.files)
            for (const map_entity &e : file->entities)
                blocks += is_trigger(e) ? 0 : e.blocks.size();
        progress->blocks_total.store(blocks, std::memory_order_relaxed);
        progress->stage.store(level_progress::PARSING, std::memory_order_relaxed);
    }

    // Every placed file is parsed first, so the room all placements need is
    // known before any is added and neither vector grows by copying (nor
    // touches pages it never uses: room reserved beyond the hulls' points
    // stays untouched).
    // A placement of a file already placed with the very same transform
    // (bit for bit) would add outlines equal to ones already there, point
    // for point and top for top, so of the same grey: drawn again they
    // change no pixel and no height beneath, and are left out. A prefab
    // nested ten deep then costs what its distinct placements cost.
    std::vector<bool> repeated(lv.placements.size(), false);
    std::unordered_set<placed_key, placed_key_hash> seen;
    seen.reserve(lv.placements.size());
    for (size_t k = 0; k < lv.placements.size(); k++)
        repeated[k] = !seen.insert(placed_key_of(lv.placements[k])).second;

    size_t outlines = 0, points = 0;
    for (size_t k = 0; k < lv.placements.size(); k++) {
        const parsed_file &p = cache.of(lv.placements[k].file);
        if (repeated[k])
            continue;
        outlines += p.outlines;
        points += p.points;
    }
    if (progress && progress->cancelled()) {
        *view = lv_top_view();
        return cache.counts;
    }
    view->outlines.reserve(outlines);
    view->points.reserve(points);

    if (progress)
        progress->stage.store(level_progress::PLACING, std::memory_order_relaxed);
    for (size_t k = 0; k < lv.placements.size(); k++) {
        if (repeated[k])
            continue;
        const level_placement &placed = lv.placements[k];
        const parsed_file &p = cache.of(placed.file);
        for (const lv_shape &shape : p.shapes)
            lv_top_view_add(view, shape, placed.transform);
        if (progress) {
            progress->shapes_built.fetch_add(p.shapes.size(), std::memory_order_relaxed);
            if (progress->cancelled()) {
                *view = lv_top_view();
                return cache.counts;
            }
        }
    }
    lv_top_view_finish(view);
    cache.counts.outlines = view->outlines.size();
    cache.warn(warnings);
    return cache.counts;
}

int level_ground_beneath(const lv_top_view &view, double x, double y, double *top)
{
    return lv_top_beneath(view, x, y, top);
}

// --- The ground beneath a few points ---

namespace {

// The XY part of a box moved by t, grown by far more than the rounding of
// lv_top_view_add's own transform of any point in the box, so that every
// placed point of the shape lies inside (a non-finite placement gives NaN
// or infinite bounds, which the test below takes as "may hold anything").
struct box2 {
    double lo[2], hi[2];
};

box2 placed_box(const box3 &b, const lv_transform &t)
{
    box2 out;
    for (int i = 0; i < 2; i++) {
        double centre = t.m[i][3], extent = 0, size = std::fabs(t.m[i][3]);
        for (int j = 0; j < 3; j++) {
            double c = 0.5 * (b.lo[j] + b.hi[j]), e = 0.5 * (b.hi[j] - b.lo[j]);
            centre += t.m[i][j] * c;
            extent += std::fabs(t.m[i][j]) * e;
            size += std::fabs(t.m[i][j]) * (std::fabs(c) + e);
        }
        extent += 1e-9 * size;
        out.lo[i] = centre - extent;
        out.hi[i] = centre + extent;
    }
    return out;
}

// The points in x order, for finding those inside a box.
struct point_index {
    const std::vector<lv_point2> &points;
    std::vector<size_t> order;  // finite points only, by x

    explicit point_index(const std::vector<lv_point2> &p) : points(p)
    {
        for (size_t i = 0; i < p.size(); i++)
            if (std::isfinite(p[i].x) && std::isfinite(p[i].y))
                order.push_back(i);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return points[a].x < points[b].x; });
    }

    // Calls fn(i) for each point inside the box, edges included; a box with a
    // NaN bound is taken to hold every point.
    template <class F> void inside(const box2 &b, F fn) const
    {
        bool unsure = std::isnan(b.lo[0]) || std::isnan(b.hi[0]) || std::isnan(b.lo[1]) || std::isnan(b.hi[1]);
        auto first = unsure ? order.begin()
                            : std::lower_bound(order.begin(), order.end(), b.lo[0],
                                               [&](size_t i, double x) { return points[i].x < x; });
        for (auto it = first; it != order.end(); ++it) {
            const lv_point2 &p = points[*it];
            if (!unsure && p.x > b.hi[0])
                break;
            if (unsure || (p.y >= b.lo[1] && p.y <= b.hi[1]))
                fn(*it);
        }
    }

    bool any_inside(const box2 &b) const
    {
        bool any = false;
        inside(b, [&](size_t) { any = true; });
        return any;
    }
};

} // namespace

level_view_counts level_tops_beneath(const level &lv, const std::vector<lv_point2> &points, std::vector<int> *found,
                                     std::vector<double> *tops, std::vector<std::string> *warnings,
                                     level_progress *progress)
{
    found->assign(points.size(), 0);
    tops->assign(points.size(), 0.0);
    if (lv.files.empty())
        return level_view_counts();
    shape_cache cache(true, progress);
    if (progress)
        progress->stage.store(level_progress::PARSING, std::memory_order_relaxed);
    point_index index(points);
    lv_top_view scratch;  // one placed shape's outlines at a time
    for (const level_placement &placed : lv.placements) {
        // Parsed even where no point is near: its rejects must be counted.
        const parsed_file &p = cache.of(placed.file);
        if (progress && progress->cancelled()) {
            found->assign(points.size(), 0);
            tops->assign(points.size(), 0.0);
            return cache.counts;
        }
        if (p.shapes.empty() || index.order.empty())
            continue;
        const lv_transform &t = placed.transform;
        if (!index.any_inside(placed_box(p.all, t)))
            continue;
        for (size_t s = 0; s < p.shapes.size(); s++) {
            box2 b = placed_box(p.bounds[s], t);
            if (!index.any_inside(b))
                continue;
            scratch.points.clear();
            scratch.outlines.clear();
            cache.counts.outlines += lv_top_view_add(&scratch, p.shapes[s], t);
            // The highest top wins; among equal tops the first shape placed,
            // as in the sorted view (its sort keeps the order of adding).
            index.inside(b, [&](size_t i) {
                double top;
                if (lv_top_beneath(scratch, points[i].x, points[i].y, &top) &&
                    (!(*found)[i] || top > (*tops)[i])) {
                    (*found)[i] = 1;
                    (*tops)[i] = top;
                }
            });
        }
    }
    cache.warn(warnings);
    return cache.counts;
}

// --- The tallest shape inside a box ---

// The highest z that the shape in box b reaches once placed by t, grown as
// placed_box grows its sides (NaN where t is not finite).
static double placed_top(const box3 &b, const lv_transform &t)
{
    double centre = t.m[2][3], extent = 0, size = std::fabs(t.m[2][3]);
    for (int j = 0; j < 3; j++) {
        double c = 0.5 * (b.lo[j] + b.hi[j]), e = 0.5 * (b.hi[j] - b.lo[j]);
        centre += t.m[2][j] * c;
        extent += std::fabs(t.m[2][j]) * e;
        size += std::fabs(t.m[2][j]) * (std::fabs(c) + e);
    }
    return centre + extent + 1e-9 * size;
}

level_view_counts level_tallest_inside(const level &lv, double x_lo, double y_lo, double x_hi, double y_hi,
                                       int *found, double *top, std::vector<std::string> *warnings)
{
    *found = 0;
    if (lv.placements.empty())
        return level_view_counts();
    shape_cache cache(true);
    // A box that may reach into the corners' box; NaN bounds may reach anywhere.
    auto reaches = [&](const box2 &b) {
        return !(b.hi[0] <= x_lo || b.lo[0] >= x_hi || b.hi[1] <= y_lo || b.lo[1] >= y_hi);
    };
    struct candidate {
        double top;  // the most the shape can reach, +inf where unknown
        size_t placement, shape;
    };
    std::vector<candidate> candidates;
    std::vector<lv_transform> transforms;
    for (size_t k = 0; k < lv.placements.size(); k++) {
        const level_file *file = lv.placements[k].file;
        const parsed_file &p = cache.of(file);  // parsed everywhere: its rejects count
        const lv_transform &t = lv.placements[k].transform;
        transforms.push_back(t);
        if (p.shapes.empty() || !reaches(placed_box(p.all, t)))
            continue;
        for (size_t s = 0; s < p.shapes.size(); s++) {
            if (!reaches(placed_box(p.bounds[s], t)))
                continue;
            double reach = placed_top(p.bounds[s], t);
            candidates.push_back({std::isnan(reach) ? INFINITY : reach, k, s});
        }
    }
    // Tallest first: once no shape left can reach above the best found,
    // none can win (equal tops leave the top as it is).
    std::sort(candidates.begin(), candidates.end(), [](const candidate &a, const candidate &b) { return a.top > b.top; });
    lv_top_view scratch;
    for (const candidate &c : candidates) {
        if (*found && c.top <= *top)
            break;
        const level_file *file = lv.placements[c.placement].file;
        scratch.points.clear();
        scratch.outlines.clear();
        cache.counts.outlines += lv_top_view_add(&scratch, cache.of(file).shapes[c.shape], transforms[c.placement]);
        double t;
        if (lv_tallest_inside(scratch, x_lo, y_lo, x_hi, y_hi, &t) && (!*found || t > *top)) {
            *found = 1;
            *top = t;
        }
    }
    cache.warn(warnings);
    return cache.counts;
}
