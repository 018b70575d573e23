// Times the level's path check and corners, as the commands will run them:
// read the whole level (every map once), find the first path node, find the
// two corners. Best of several rounds, wall and processor time; the files
// are in the page cache; every map goes through the door, as a command's.
// Exits 1 when it takes 30 ms or more. Usage: bench_level TOP_MAP [ROUNDS]
#include "level/level.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_level TOP_MAP [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    double best_wall = 1e30, best_cpu = 1e30;
    int has_path = -1, corners_found = -1;
    int32_t corners[4] = {0, 0, 0, 0};
    size_t files = 0, placements = 0, warnings = 0, bytes = 0;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        std::clock_t c0 = std::clock();
        level lv;
        std::string error;
        level_error failure;
        if (!level_read(argv[1], nullptr, &lv, &failure)) {
            std::fprintf(stderr, "bench_level: %s\n", level_refusal(argv[1], failure).c_str());
            return 1;
        }
        level_path_place where;
        has_path = level_find_path(lv, &where);
        corners_found = level_corners(lv, corners, &error);
        double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
        std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        if (wall.count() < best_wall)
            best_wall = wall.count();
        if (cpu < best_cpu)
            best_cpu = cpu;
        files = lv.files.size();
        placements = lv.placements.size() - 1;  // the top map is placement 0
        warnings = lv.warnings.size();
        bytes = 0;
        for (const auto &f : lv.files)
            bytes += f->text.size();
    }
    std::printf("level: %zu maps read (%.1f MB), %zu placements, %zu warnings; path: %s; corners: %d (%d %d, %d %d)\n",
                files, bytes / 1e6, placements, warnings, has_path ? "yes" : "no", corners_found, corners[0],
                corners[1], corners[2], corners[3]);
    std::printf("read + has-path + corners: %.2f ms wall, %.2f ms processor (best of %d)\n", best_wall * 1e3,
                best_cpu * 1e3, rounds);
    if (best_wall >= 0.030) {
        std::printf("goal missed: under 30 ms\n");
        return 1;
    }
    return 0;
}
