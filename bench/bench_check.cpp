// Times `check` over a whole made-up level (a folder from bench_make_level,
// either form): a copy of its top map with the generator's path appended,
// fitted to the level's own minimap corners, is checked as the command
// checks it (every map read once, every entity placed, the chains walked,
// the ground beneath the loop and approach nodes found). The report must
// equal the one built on the level's whole top view, which is timed too.
// Median (and best) of several rounds from the page cache; exits 1 when the
// median wall time is above 100 ms. Usage: bench_check LEVEL_FOLDER [ROUNDS]
//
// With --shared-chain STARTS NODES FOLDER it writes FOLDER/chain.map, a path
// whose STARTS heli_start entities all lead into one start chain of NODES
// nodes, each into the next, checks it once and prints the time and the
// process's peak memory; it must report no problem, in under 1 s and 300 MB.
// With --shared-name STARTS NODES FOLDER the starts all name one target that
// NODES nodes share: each start's lookup is an error, and the same goals hold.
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
#include <sys/resource.h>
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

// A map of a path in which starts heli_start entities lead into one chain
// of nodes (shared_name: each of nodes entities named "c", the one target
// of every start). Line breaks CR LF, as the editor writes.
bool write_shared_chain(const std::string &map, long starts, long nodes, bool shared_name)
{
    std::ofstream out(map, std::ios::binary);
    auto entity = [&](const std::string &name, const std::string &target, long x, long y, long z) {
        out << "{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" \"" << name << "\"\r\n";
        if (!target.empty())
            out << "\"target\" \"" << target << "\"\r\n";
        out << "\"origin\" \"" << x << " " << y << " " << z << "\"\r\n\"script_airspeed\" \"40\"\r\n"
            << "\"script_accel\" \"20\"\r\n}\r\n";
    };
    out << "iwmap 4\r\n\"000_Global\" flags  active\r\n\"The Map\" flags\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
    entity("heli_loop_start", "l1", 0, 0, 1000);
    entity("l1", "l2", 1000, 0, 1000);
    entity("l2", "l3", 0, 1000, 1000);
    entity("l3", "l1", -1000, 0, 1000);
    entity("heli_dest", "centre", 50, 50, 800);
    entity("centre", "", 0, 0, 800);
    entity("heli_crash_start", "crash", 0, 0, 900);
    entity("crash", "", 900, 900, 0);
    entity("heli_leave", "", 5000, 5000, 800);
    for (long i = 0; i < nodes; i++)
        entity(shared_name ? "c" : "c" + std::to_string(i),
               shared_name || i + 1 == nodes ? "centre" : "c" + std::to_string(i + 1), 10 + i % 4000, 10 + i / 4000,
               800);
    for (long i = 0; i < starts; i++)
        entity("heli_start", shared_name ? "c" : "c" + std::to_string(i % nodes), -i, 5000, 800);
    return out.flush().good();
}

int shared_chain(const char *mode, long starts, long nodes, const std::string &folder)
{
    const bool shared_name = std::string(mode) == "--shared-name";
    const std::string map = folder + "/chain.map";
    if (starts < 1 || nodes < 1 || !write_shared_chain(map, starts, nodes, shared_name)) {
        std::fprintf(stderr, "bench_check: cannot write %s\n", map.c_str());
        return 1;
    }
    check_report report;
    auto start = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    int read = check_level(map.c_str(), nullptr, check_options(), &report);
    double cpu_ms = 1e3 * double(std::clock() - c0) / CLOCKS_PER_SEC;
    double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double peak_mb = usage.ru_maxrss / 1024.0;
    std::remove(map.c_str());
    if (!read) {
        std::fprintf(stderr, "bench_check: %s\n", report.error.c_str());
        return 1;
    }
    // Shared names: each start's lookup fails, nothing else does.
    const size_t expected_errors = shared_name ? (size_t)starts : 0;
    std::printf("check of %ld starts %s %ld nodes: %s; %.0f ms wall, %.0f ms processor, peak %.0f MB "
                "(goals: under 1000 ms and 300 MB)\n",
                starts, shared_name ? "on a name shared by" : "sharing a chain of", nodes,
                check_summary(report).c_str(), wall_ms, cpu_ms, peak_mb);
    if (check_error_count(report.findings) != expected_errors || report.findings.size() != expected_errors) {
        std::printf("expected %zu errors and nothing else:\n%s", expected_errors,
                    check_report_text(report).substr(0, 2000).c_str());
        return 1;
    }
    if (wall_ms >= 1000 || peak_mb >= 300) {
        std::printf("goal missed\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && (std::string(argv[1]) == "--shared-chain" || std::string(argv[1]) == "--shared-name"))
        return shared_chain(argv[1], std::atol(argv[2]), std::atol(argv[3]), argv[4]);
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
    // force: the made-up level of placements names a few maps that are not
    // there, where a path could hide; none does.
    if (!hp_create() || op_append(checked.c_str(), nullptr, nullptr, false, true) != OP_DONE)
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
