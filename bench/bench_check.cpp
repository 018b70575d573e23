// Times `check` over a whole made-up level (a folder from bench_make_level,
// either form): a copy of its top map with the generator's path appended,
// fitted to the level's own minimap corners, is checked as the command
// checks it (every map read once, every entity placed, the chains walked,
// the ground beneath the loop and approach nodes found). The report must
// equal the one built on the level's whole top view, which is timed too.
// Median (and best) of several rounds from the page cache; exits 1 when the
// median wall time is above 100 ms. Usage: bench_check LEVEL_FOLDER [ROUNDS]
#include "level/check.h"
#include "level/level.h"
#include "level/level_view.h"
#include "ops/map_ops.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct figures {
    double wall_ms, cpu_ms;            // medians
    double best_wall_ms, best_cpu_ms;  // the fastest rounds
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Median wall and processor time of rounds checks; false when one fails.
bool time_check(const std::string &map, const check_options &options, int rounds, check_report *report,
                figures *out)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        std::clock_t c0 = std::clock();
        if (!check_level(map.c_str(), nullptr, options, report)) {
            std::fprintf(stderr, "bench_check: %s\n", report->error.c_str());
            return false;
        }
        cpu.push_back(1e3 * double(std::clock() - c0) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    *out = {median(wall), median(cpu), *std::min_element(wall.begin(), wall.end()),
            *std::min_element(cpu.begin(), cpu.end())};
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_check LEVEL_FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string folder = argv[1], top = folder + "/top.map", checked = folder + "/top_with_path.map";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;

    // The level's corners, so that the path fits the minimap as a designer's would.
    level lv;
    std::string error;
    level_error failure;
    int32_t corners[4];
    if (!level_read(top.c_str(), nullptr, &lv, &failure)) {
        std::fprintf(stderr, "bench_check: %s\n", level_refusal(top.c_str(), failure).c_str());
        return 1;
    }
    if (level_corners(lv, corners, &error) != 2) {
        std::fprintf(stderr, "bench_check: %s: %s\n", top.c_str(), error.empty() ? "not two corners" : error.c_str());
        return 1;
    }
    init_hp();
    hp.x1 = corners[0], hp.y1 = corners[1], hp.x2 = corners[2], hp.y2 = corners[3];
    std::stringstream text;
    text << std::ifstream(top, std::ios::binary).rdbuf();
    std::ofstream(checked, std::ios::binary) << text.str();
    if (!hp_create() || op_append(checked.c_str(), nullptr, nullptr, false) != OP_DONE)
        return 1;

    // How many of the path's nodes have geometry beneath them: the check
    // must have ground to find, or it times nothing of the clearance test.
    lv_top_view view;
    level_top_view(lv, &view, nullptr);
    int node_count = 0, over_geometry = 0;
    for (int i = 0; i < HP_MAX_NODES; i++) {
        double top_z;
        if (nodes[i].used != 1)
            continue;
        node_count++;
        over_geometry += level_ground_beneath(view, nodes[i].x, nodes[i].y, &top_z);
    }
    std::printf("level: %zu maps, %zu placements, %zu outlines; path: %d nodes, %d over geometry\n",
                lv.files.size(), lv.placements.size() - 1, view.outlines.size(), node_count, over_geometry);

    // The same check on the whole top view, as it was built before the
    // check asked for the ground beneath its nodes only. The reports must
    // match with no clearance and with one above every node, where each
    // tested node over geometry gives a finding that tells its height.
    std::vector<std::string> view_warnings;
    auto whole_view = [&view_warnings](const level &l, check_options *o) {
        auto v = std::make_shared<lv_top_view>();
        view_warnings.clear();
        level_top_view(l, v.get(), &view_warnings);
        if (!v->outlines.empty())
            o->height_beneath = [v](double x, double y, double *top_z) {
                return level_ground_beneath(*v, x, y, top_z) != 0;
            };
    };
    check_report report, reference;
    figures now, before;
    for (double clearance : {0.0, 1e6}) {
        check_options options, whole;
        options.clearance = whole.clearance = clearance;
        whole.height_beneath_of_level = whole_view;
        if (!time_check(checked, whole, clearance == 0 ? rounds : 1, &reference, &before) ||
            !time_check(checked, options, 1, &report, &now))
            return 1;
        reference.warnings.insert(reference.warnings.end(), view_warnings.begin(), view_warnings.end());
        std::string got = check_report_text(report), expected = check_report_text(reference);
        std::printf("check, clearance %g: %s, %zu level warnings, %zu findings\n", clearance,
                    check_summary(report).c_str(), report.warnings.size(), report.findings.size());
        if (got != expected) {
            std::printf("the report differs from the one on the whole top view:\n%s---\n%s", got.c_str(),
                        expected.c_str());
            return 1;
        }
        if (clearance == 0)
            std::printf("check on the whole top view: %.2f ms wall, %.2f ms processor (median of %d; best %.2f "
                        "and %.2f)\n",
                        before.wall_ms, before.cpu_ms, rounds, before.best_wall_ms, before.best_cpu_ms);
    }
    if (!time_check(checked, check_options(), rounds, &report, &now))
        return 1;
    std::printf("check of the level with a path: %.2f ms wall, %.2f ms processor (median of %d; best %.2f and "
                "%.2f)\n",
                now.wall_ms, now.cpu_ms, rounds, now.best_wall_ms, now.best_cpu_ms);
    std::remove(checked.c_str());
    if (now.wall_ms > 100) {
        std::printf("goal missed: at most 100 ms\n");
        return 1;
    }
    return 0;
}
