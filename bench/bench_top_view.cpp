// Time to turn a level's brush and patch blocks into its top view: a made-
// up level of 200 files holding 15,000 brushes and 1,500 patches, its files
// placed about 485 times so that some 40,000 shapes are drawn. Times the
// parse of every block (each file once) plus the placed top view and its
// sort, best of several rounds; then the same level written as map files
// and loaded as the editor and the preview command load it; then the
// preview's pixel polygons and the SVG's size, which must stay under 5 MB
// (exits 1 otherwise). Usage: bench_top_view [ROUNDS [KEEP]]: with KEEP,
// the level's folder is kept there (for bench_editor and bench_level.sh).
#include "bench/bench_shapes.h"
#include "level/level.h"
#include "level/level_view.h"
#include "level/shapes.h"
#include "level/top_view.h"
#include "path/generator.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "preview/geometry.h"
#include "preview/svg.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct block_range {
    size_t begin, end, line;
};

struct block_file {
    std::string text;
    std::vector<block_range> blocks;
};

using bench_shapes::number;

size_t count_lines(const std::string &s, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to; i++)
        n += s[i] == '\n';
    return n;
}

// One block added to a file with its range and line, as the map reader
// lists it.
void add_block(block_file &f, std::mt19937 &random, size_t &line,
               void (*write)(std::string &, size_t, std::mt19937 &))
{
    size_t begin = f.text.size();
    write(f.text, f.blocks.size(), random);
    size_t brace = f.text.find('{', begin);
    f.blocks.push_back({brace, f.text.size(), line + count_lines(f.text, begin, brace)});
    line += count_lines(f.text, begin, f.text.size());
}

void add_brush(block_file &f, std::mt19937 &random, size_t &line)
{
    add_block(f, random, line, bench_shapes::add_brush);
}

void add_patch(block_file &f, std::mt19937 &random, size_t &line)
{
    add_block(f, random, line, bench_shapes::add_patch);
}

struct placed {
    double yaw_degrees;
    double origin[3];
};

placed placement(std::mt19937 &random)
{
    std::uniform_real_distribution<double> u(0, 1);
    placed p;
    p.yaw_degrees = random() % 4 == 0 ? std::round(u(random) * 3600) / 10 : (double)(random() % 4) * 90;
    p.origin[0] = std::round(u(random) * 20000 - 10000);
    p.origin[1] = std::round(u(random) * 20000 - 10000);
    p.origin[2] = std::round(u(random) * 200);
    return p;
}

lv_transform transform_of(const placed &p)
{
    const double angles[3] = {0, p.yaw_degrees, 0};
    return lv_placement(p.origin, angles, 1);
}

// The same level as map files: prefabs/pNNN.map each holding one file's
// blocks in its worldspawn, placed from top.map by misc_prefab entities.
std::string write_level(const std::vector<block_file> &files, const std::vector<std::vector<placed>> &placements,
                        const char *keep)
{
    std::string folder = keep ? keep : (std::filesystem::temp_directory_path() / "bench-top-view-level").string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/prefabs");
    std::string top = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + files[0].text + "}\n";
    for (size_t f = 1; f < files.size(); f++) {
        char name[64];
        std::snprintf(name, sizeof name, "prefabs/p%03zu.map", f);
        std::ofstream(folder + "/" + name, std::ios::binary)
            << "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" << files[f].text << "}\n";
        for (const placed &p : placements[f])
            top += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + std::string(name) + "\"\n\"origin\" \"" +
                   number(p.origin[0]) + " " + number(p.origin[1]) + " " + number(p.origin[2]) +
                   "\"\n\"angles\" \"0 " + number(p.yaw_degrees) + " 0\"\n}\n";
    }
    std::ofstream(folder + "/top.map", std::ios::binary) << top;
    return folder;
}

// Processor time of this process: on a machine shared with other work the
// wall clock overstates what the code costs; both are reported.
double cpu_ms()
{
    return 1000.0 * (double)std::clock() / CLOCKS_PER_SEC;
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int count_sink(void *context, const char *, size_t size)
{
    *static_cast<size_t *>(context) += size;
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::mt19937 random(2026);
    const int file_count = 200, brushes = 15000, patches = 1500;
    std::vector<block_file> files(file_count);
    std::vector<size_t> lines(file_count, 1);
    for (int i = 0; i < brushes; i++) {
        int f = (int)(random() % file_count);
        add_brush(files[f], random, lines[f]);
    }
    for (int i = 0; i < patches; i++) {
        int f = (int)(random() % file_count);
        add_patch(files[f], random, lines[f]);
    }
    // File 0 is the top map, placed once; the others 2 or 3 times.
    std::vector<std::vector<placed>> placements(file_count);
    size_t placed_shapes = 0, total_bytes = 0, placement_count = 0;
    for (int f = 0; f < file_count; f++) {
        int n = f == 0 ? 1 : 2 + (int)(random() % 100 < 42);
        for (int k = 0; k < n; k++)
            placements[f].push_back(f == 0 ? placed{0, {0, 0, 0}} : placement(random));
        placed_shapes += (size_t)n * files[f].blocks.size();
        placement_count += (size_t)n;
        total_bytes += files[f].text.size();
    }
    std::printf("level: %d files, %.1f MB of blocks, %d brushes, %d patches, %zu placements, %zu placed shapes\n",
                file_count, total_bytes / 1e6, brushes, patches, placement_count, placed_shapes);

    double best = 1e30, best_parse = 0, best_cpu = 1e30;
    lv_top_view view;
    size_t rejected = 0, not_drawn = 0;
    for (int round = 0; round < rounds; round++) {
        auto start = std::chrono::steady_clock::now();
        double cpu_start = cpu_ms();
        view = lv_top_view();
        // A loader knows the placed block count before it starts: room for
        // two outlines of eight points each per placed block.
        view.outlines.reserve(2 * placed_shapes);
        view.points.reserve(16 * placed_shapes);
        rejected = not_drawn = 0;
        double parse_ms = 0;
        std::vector<lv_shape> shapes;
        lv_reject reject;
        for (int f = 0; f < file_count; f++) {
            auto parse_start = std::chrono::steady_clock::now();
            shapes.resize(files[f].blocks.size());
            size_t used = 0;
            for (const block_range &b : files[f].blocks) {
                if (lv_parse_block(files[f].text.data(), b.begin, b.end, b.line, &shapes[used], &reject))
                    not_drawn += !shapes[used++].drawn;
                else
                    rejected++;
            }
            parse_ms += ms_since(parse_start);
            for (const placed &p : placements[f]) {
                lv_transform t = transform_of(p);
                for (size_t i = 0; i < used; i++)
                    lv_top_view_add(&view, shapes[i], t);
            }
        }
        lv_top_view_finish(&view);
        double ms = ms_since(start);
        best_cpu = std::min(best_cpu, cpu_ms() - cpu_start);
        if (ms < best) {
            best = ms;
            best_parse = parse_ms;
        }
    }
    std::printf("parse + top view: %.1f ms wall, %.1f ms processor, best of %d (parse alone %.1f ms wall); "
                "%zu outlines, %zu points, %zu blocks rejected, %zu not drawn (per file, not per placement)\n",
                best, best_cpu, rounds, best_parse, view.outlines.size(), view.points.size(), rejected, not_drawn);

    // The same level from its files, as the editor and the preview command
    // load it: read every map, then the top view. The goal is under 150 ms.
    const char *keep = argc > 2 ? argv[2] : nullptr;
    std::string folder = write_level(files, placements, keep);
    std::string top_map = folder + "/top.map";
    double best_read = 1e30, best_load = 1e30, best_load_cpu = 1e30;
    std::vector<std::string> warnings;
    level_view_counts counts;
    for (int round = 0; round < rounds; round++) {
        auto start = std::chrono::steady_clock::now();
        double cpu_start = cpu_ms();
        level lv;
        level_error failure;
        if (!level_read(top_map.c_str(), nullptr, &lv, &failure)) {
            std::fprintf(stderr, "%s\n", level_refusal(top_map.c_str(), failure).c_str());
            return 1;
        }
        double read = ms_since(start);
        warnings.clear();
        counts = level_top_view(lv, &view, &warnings);
        double ms = ms_since(start);
        best_load_cpu = std::min(best_load_cpu, cpu_ms() - cpu_start);
        if (ms < best_load) {
            best_load = ms;
            best_read = read;
        }
    }
    std::printf("load from files (level_read + level_top_view): %.1f ms wall (read %.1f ms), %.1f ms processor, "
                "best of %d; %zu blocks parsed, %zu outlines, %zu warnings (goal < 150 ms)\n",
                best_load, best_read, best_load_cpu, rounds, counts.blocks, counts.outlines, warnings.size());
    if (!keep)
        std::filesystem::remove_all(folder);

    // The preview of that level with the default path in an 1280 x 1024 client.
    init_hp();
    hp.x1 = -14000, hp.y1 = -14000, hp.x2 = 14000, hp.y2 = 14000;
    if (!hp_create()) {
        std::fprintf(stderr, "the default path could not be built\n");
        return 1;
    }
    pv_level level;
    auto start = std::chrono::steady_clock::now();
    preview_level(hp, nodes, 1280, 1024, view, &level);
    double pixel_ms = ms_since(start);
    pv_geometry g;
    preview_geometry(hp, nodes, 1280, 1024, struct_arrow, &g);
    size_t svg_bytes = 0;
    start = std::chrono::steady_clock::now();
    preview_svg_write(g, nodes, 1280, 1024, count_sink, &svg_bytes, &level);
    double svg_ms = ms_since(start);
    std::printf("preview 1280x1024: %zu polygons in %.1f ms; SVG %.2f MB written in %.1f ms\n",
                level.polygons.size(), pixel_ms, svg_bytes / 1e6, svg_ms);
    // The command's default size: the SVG goal is under 5 MB.
    pv_level all;
    preview_level(hp, nodes, 884, 612, view, &all, false);
    preview_geometry(hp, nodes, 884, 612, struct_arrow, &g);
    size_t all_bytes = 0;
    preview_svg_write(g, nodes, 884, 612, count_sink, &all_bytes, &all);
    start = std::chrono::steady_clock::now();
    preview_level(hp, nodes, 884, 612, view, &level);
    pixel_ms = ms_since(start);
    svg_bytes = 0;
    preview_svg_write(g, nodes, 884, 612, count_sink, &svg_bytes, &level);
    std::printf("preview 884x612: %zu polygons, %zu kept, %zu hidden left out (in %.1f ms with the test); "
                "SVG %zu bytes (%zu with the hidden ones) (goal < 5 MB = 5000000 bytes)\n",
                all.polygons.size(), level.polygons.size(), level.hidden, pixel_ms, svg_bytes, all_bytes);
    if (svg_bytes >= 5000000) {
        std::fprintf(stderr, "bench_top_view: the SVG is not under 5 MB\n");
        return 1;
    }
    return 0;
}
