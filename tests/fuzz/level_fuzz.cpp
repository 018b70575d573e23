// libFuzzer target: the level reader over a top map of any bytes, whose
// placements reach the real files of the fixture tree (tests/fixtures/
// level_forms and tests/fixtures/check, each searched as the level's root),
// and what is built on a level: the corners, the path, the check's entities
// and walk, the top view and the ground beneath points. Any input gives a
// level or a refusal, never a crash, and the answers agree with each other.
// FUZZ_FIXTURES is the fixture folder, set by scripts/fuzz.sh.
#include "level/check.h"
#include "level/game_walk.h"
#include "level/level.h"
#include "level/level_view.h"
#include "mapfile/map_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifndef FUZZ_FIXTURES
#error "FUZZ_FIXTURES names the fixture folder"
#endif

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

static void fuzz_level(const std::string &root, const uint8_t *data, size_t size)
{
    auto top = std::make_unique<level_file>();
    top->path = root + "/fuzz_top.map";
    top->text.assign(reinterpret_cast<const char *>(data), size);
    std::string problem;
    if (!map_read(top->text.data(), top->text.size(), &top->entities, &problem))
        return;
    level lv;
    level_error error;
    if (!level_read_placed(std::move(top), root.c_str(), &lv, &error)) {
        check(error.failure == LEVEL_BROKEN && !error.text.empty());
        return;
    }
    // Each placement comes after the one whose map holds it, and places a
    // file of the level.
    check(!lv.placements.empty() && lv.placements[0].parent == -1 && lv.placements[0].file == lv.files[0].get());
    for (size_t k = 1; k < lv.placements.size(); k++) {
        const level_placement &p = lv.placements[k];
        check(p.parent >= 0 && (size_t)p.parent < k && p.file && p.holder == lv.placements[(size_t)p.parent].file);
        bool known = false;
        for (const auto &f : lv.files)
            known = known || f.get() == p.file;
        check(known);
    }
    check(lv.placements.size() <= 1000001);
    // A placement left out is always told.
    check(!lv.left_out || !lv.warnings.empty());
    for (const std::string &w : lv.warnings)
        check(!w.empty());

    int32_t corners[4];
    std::string corner_error;
    int found = level_corners(lv, corners, &corner_error);
    check(found >= -1 && (found >= 0 || !corner_error.empty()));
    level_path_place where;
    if (level_find_path(lv, &where))
        check(where.file && where.line > 0 && where.placement >= 0 && (size_t)where.placement < lv.placements.size());

    walk_entities entities = check_entities_of(lv);
    check_options options;
    check_corners_of(lv, &options);
    std::vector<check_finding> findings = check_walk(entities, options);
    for (const check_finding &f : findings)
        check(!f.text.empty());
    // Written down once per file and placed, the entities are judged as
    // the same entities each written out whole.
    std::vector<check_entity> whole;
    for (size_t i = 0; i < entities.size(); i++)
        whole.push_back(entities.whole(i));
    std::vector<check_finding> flat = check_path(whole, options);
    check(flat.size() == findings.size());
    for (size_t i = 0; i < flat.size() && i < findings.size(); i++)
        check(flat[i].file == findings[i].file && flat[i].line == findings[i].line &&
              flat[i].error == findings[i].error && flat[i].text == findings[i].text);

    // The ground beneath the entities, found without the whole view, is
    // what the whole view gives, bit for bit, with the same warning.
    lv_top_view view;
    std::vector<std::string> view_warnings;
    level_top_view(lv, &view, &view_warnings);
    std::vector<lv_point2> points;
    for (const check_entity &e : whole)
        if (e.has_origin)
            points.push_back({e.x, e.y});
    std::vector<int> beneath;
    std::vector<double> tops;
    std::vector<std::string> beneath_warnings;
    level_tops_beneath(lv, points, &beneath, &tops, &beneath_warnings);
    check(beneath_warnings == view_warnings);
    for (size_t i = 0; i < points.size(); i++) {
        double top_here = 0;
        int under = level_ground_beneath(view, points[i].x, points[i].y, &top_here);
        check(under == beneath[i] && (!under || top_here == tops[i]));
    }
    if (found == 2) {
        double x_lo = std::min(corners[0], corners[2]), x_hi = std::max(corners[0], corners[2]);
        double y_lo = std::min(corners[1], corners[3]), y_hi = std::max(corners[1], corners[3]);
        int inside = 0, in_view = 0;
        double top_inside = 0, top_in_view = 0;
        std::vector<std::string> inside_warnings;
        level_tallest_inside(lv, x_lo, y_lo, x_hi, y_hi, &inside, &top_inside, &inside_warnings);
        in_view = lv_tallest_inside(view, x_lo, y_lo, x_hi, y_hi, &top_in_view);
        check(inside == in_view && (!inside || top_inside == top_in_view));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string roots[] = {std::string(FUZZ_FIXTURES) + "/level_forms",
                                        std::string(FUZZ_FIXTURES) + "/check"};
    for (const std::string &root : roots)
        fuzz_level(root, data, size);
    return 0;
}
