// Times `check` over a whole made-up level (a folder from bench_make_level):
// a copy of its top map with the generator's path appended, fitted to the
// level's own minimap corners, is checked as the command checks it (every
// map read once, every entity placed, the chains walked). Best of several
// rounds from the page cache; exits 1 when it takes 100 ms or more.
// Usage: bench_check LEVEL_FOLDER [ROUNDS]
#include "level/check.h"
#include "level/level.h"
#include "mapfile/mapfile.h"
#include "path/generator.h"
#include "path/settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_check LEVEL_FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string folder = argv[1], top = folder + "/top.map", checked = folder + "/top_with_path.map";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;

    // The level's corners, so that the path fits the minimap as a designer's would.
    level lv;
    std::string error;
    int32_t corners[4];
    if (!level_read(top.c_str(), nullptr, &lv, &error) || level_corners(lv, corners, &error) != 2) {
        std::fprintf(stderr, "bench_check: %s: %s\n", top.c_str(), error.empty() ? "not two corners" : error.c_str());
        return 1;
    }
    init_hp();
    hp.x1 = corners[0], hp.y1 = corners[1], hp.x2 = corners[2], hp.y2 = corners[3];
    std::stringstream text;
    text << std::ifstream(top, std::ios::binary).rdbuf();
    std::ofstream(checked, std::ios::binary) << text.str();
    if (!hp_create() || !hp_write_append_map(checked.c_str()))
        return 1;

    double best_wall = 1e30, best_cpu = 1e30;
    check_report report;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        std::clock_t c0 = std::clock();
        if (!check_level(checked.c_str(), nullptr, check_options(), &report)) {
            std::fprintf(stderr, "bench_check: %s\n", report.error.c_str());
            return 1;
        }
        double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
        std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        if (wall.count() < best_wall)
            best_wall = wall.count();
        if (cpu < best_cpu)
            best_cpu = cpu;
    }
    std::printf("check: %s, %zu level warnings (missing prefabs)\n", check_summary(report).c_str(),
                report.warnings.size());
    std::printf("check of the level with a path: %.2f ms wall, %.2f ms processor (best of %d)\n", best_wall * 1e3,
                best_cpu * 1e3, rounds);
    if (best_wall >= 0.100) {
        std::printf("goal missed: under 100 ms\n");
        return 1;
    }
    return 0;
}
