// Writes a made-up level folder in the layout of the game's stock levels,
// for timing the level reader: a top map, a geometry map and about 200
// prefab maps under prefabs/ (about 11 MB in all), reached through about
// 1,900 placements nested 4 deep, some written with backslashes or in
// another case, a few naming files that are not there. The two minimap
// corners are two placements of one corner prefab; no map holds a path.
// With --shapes, the level of drawable shapes instead (see write_shapes_level);
// with --fan-out KIND, a small level placed 10^5 times (see write_fan_out).
// Usage: bench_make_level [--shapes | --fan-out skipped|entities|brushes] FOLDER
#include "bench/bench_shapes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

static unsigned long long rng = 0x9E3779B97F4A7C15ull;
static int rnd(int n)
{
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return (int)(rng % (unsigned long long)n);
}

static const char *const textures[] = {"caulk", "clip_metal", "ch_wall_brick_02", "mtl_hospital_tile_white",
                                       "wood_plank_light_stained", "me_sheetrock_heavy"};

static void brushes(std::string *s, int count)
{
    char line[512];
    for (int b = 0; b < count; b++) {
        std::snprintf(line, sizeof line, "// brush %d\n{\n", b);
        *s += line;
        for (int face = 0; face < 6; face++) {
            int x = rnd(2048) - 1024, y = rnd(2048) - 1024, z = rnd(512);
            std::snprintf(line, sizeof line,
                          " ( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s %d %d %d %d 0 0 lightmap_gray 16384 16384 %d %d "
                          "0 0\n",
                          x, y, z, x + 64, y, z, x, y + 64, z + rnd(3), textures[rnd(6)], 64 << rnd(3), 64 << rnd(3),
                          rnd(512), rnd(512), rnd(64), rnd(64));
            *s += line;
        }
        *s += "}\n";
    }
}

static void point_entities(std::string *s, int count)
{
    char text[512];
    for (int i = 0; i < count; i++) {
        std::snprintf(text, sizeof text,
                      "// entity %d\n{\n\"classname\" \"%s\"\n\"origin\" \"%d %d %d\"\n\"targetname\" \"thing_%d\"\n}\n",
                      i + 1, i % 2 ? "light" : "script_model", rnd(2048) - 1024, rnd(2048) - 1024, rnd(512), rnd(1000));
        *s += text;
    }
}

static void place(std::string *s, const std::string &model)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\n\"classname\" \"misc_prefab\"\n\"model\" \"%s\"\n\"origin\" \"%d %d %d\"\n\"angles\" \"0 %d 0\"\n}\n",
                  model.c_str(), rnd(8192) - 4096, rnd(8192) - 4096, rnd(256), rnd(4) * 90);
    *s += text;
}

static std::string name(const char *tier, int i)
{
    char text[64];
    std::snprintf(text, sizeof text, "prefabs/%s/%s_%03d.map", tier, tier, i);
    return text;
}

// Another spelling of a reference, as hand-edited levels hold them.
static std::string spelled(const std::string &model, int i)
{
    std::string s = model;
    if (i % 7 == 3)
        for (char &c : s)
            if (c == '/')
                c = '\\';
    if (i % 11 == 5)
        s[0] = 'P';  // "Prefabs/..."
    return s;
}

static bool write(const std::string &folder, const std::string &path, const std::string &text, long long *total)
{
    std::string full = folder + "/" + path;
    FILE *f = std::fopen(full.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "bench_make_level: cannot write %s\n", full.c_str());
    *total += (long long)text.size();
    return ok;
}

// --- The level of drawable shapes ---

// The level the top view is timed on: 200 files holding 15,000 brushes
// (prisms of 4 to 12 sides, some turned, some tool) and 1,500 patches, the
// top map's own plus 2 or 3 placements of each prefab (479 in all, some
// turned by odd angles), the same random sequence as bench_top_view's, so
// that both time one level. Two minimap corners frame it.
namespace shapes {

using bench_shapes::add_brush;
using bench_shapes::add_patch;
using bench_shapes::number;

bool write_shapes_level(const std::string &folder)
{
    mkdir(folder.c_str(), 0777);
    mkdir((folder + "/prefabs").c_str(), 0777);
    std::mt19937 random(2026);
    const int file_count = 200, brushes = 15000, patches = 1500;
    std::vector<std::string> blocks(file_count);
    std::vector<size_t> counts(file_count, 0);
    for (int i = 0; i < brushes; i++) {
        int f = (int)(random() % file_count);
        add_brush(blocks[f], counts[f]++, random);
    }
    for (int i = 0; i < patches; i++) {
        int f = (int)(random() % file_count);
        add_patch(blocks[f], counts[f]++, random);
    }
    std::string top = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + blocks[0] + "}\n";
    top += "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n\"origin\" \"-14000 -14000 0\"\n}\n";
    top += "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n\"origin\" \"14000 14000 0\"\n}\n";
    long long total = 0;
    bool ok = true;
    int placements = 0;
    std::uniform_real_distribution<double> u(0, 1);
    for (int f = 0; f < file_count; f++) {
        // The top map is placed once (as itself); each prefab 2 or 3 times.
        int n = f == 0 ? 1 : 2 + (int)(random() % 100 < 42);
        char name[64];
        std::snprintf(name, sizeof name, "prefabs/p%03d.map", f);
        for (int k = 0; k < n && f > 0; k++, placements++) {
            double yaw = random() % 4 == 0 ? std::round(u(random) * 3600) / 10 : (double)(random() % 4) * 90;
            double x = std::round(u(random) * 20000 - 10000), y = std::round(u(random) * 20000 - 10000),
                   z = std::round(u(random) * 200);
            top += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + std::string(name) + "\"\n\"origin\" \"" +
                   number(x) + " " + number(y) + " " + number(z) + "\"\n\"angles\" \"0 " + number(yaw) + " 0\"\n}\n";
        }
        if (f > 0)
            ok = ok && write(folder, name, "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + blocks[f] + "}\n", &total);
    }
    ok = ok && write(folder, "top.map", top, &total);
    if (ok)
        std::printf("level: %d maps, %.1f MB, %d brushes, %d patches, %d placements written\n", file_count,
                    total / 1e6, brushes, patches, placements);
    return ok;
}

} // namespace shapes

// --- Fan-outs ---

// Five levels of ten: top.map places prefabs/f1.map ten times, f1 places f2
// ten times, and so on to f4, which places prefabs/leaf.map ten times, so
// the leaf is placed 10^5 times, every placement at the origin. The leaf
// holds, by kind:
// - skipped: 1,000 placements whose "origin" is not numbers (10^8 in all);
// - entities: 50 point entities that take part in links (25 "script_origin"
//   lamps named lamp_N, 25 switches targeting them), 5 * 10^6 in all;
// - brushes: a worldspawn of 50 brushes, 5 * 10^6 in all, every placement
//   drawing the same outlines.
// The top map holds two minimap corners; once.map holds them too and places
// the leaf once. Line breaks CR LF.
static bool write_fan_out(const std::string &kind, const std::string &folder)
{
    mkdir(folder.c_str(), 0777);
    mkdir((folder + "/prefabs").c_str(), 0777);
    auto crlf = [](const std::string &text) {
        std::string out;
        for (char c : text) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    };
    auto placements = [](const std::string &model, int count) {
        std::string s;
        for (int i = 0; i < count; i++)
            s += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"" + model + "\"\n\"origin\" \"0 0 0\"\n}\n";
        return s;
    };
    const std::string world = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n}\n";
    std::string leaf;
    if (kind == "skipped") {
        leaf = world;
        for (int i = 0; i < 1000; i++)
            leaf += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/lamp.map\"\n\"origin\" \"x y z\"\n}\n";
    } else if (kind == "entities") {
        leaf = world;
        char text[256];
        for (int i = 0; i < 25; i++) {
            std::snprintf(text, sizeof text,
                          "{\n\"classname\" \"script_origin\"\n\"targetname\" \"lamp_%d\"\n\"origin\" \"%d %d 16\"\n}\n"
                          "{\n\"classname\" \"trigger_use\"\n\"targetname\" \"switch_%d\"\n\"target\" \"lamp_%d\"\n"
                          "\"origin\" \"%d %d 0\"\n}\n",
                          i, 64 * i, 32, i, i, 64 * i, 0);
            leaf += text;
        }
    } else if (kind == "brushes") {
        std::mt19937 random(25);
        leaf = "iwmap 4\n{\n\"classname\" \"worldspawn\"\n";
        for (size_t i = 0; i < 50; i++)
            bench_shapes::add_brush(leaf, i, random);
        leaf += "}\n";
    } else {
        std::fprintf(stderr, "bench_make_level: unknown fan-out '%s'\n", kind.c_str());
        return false;
    }
    long long total = 0;
    bool ok = write(folder, "prefabs/leaf.map", crlf(leaf), &total);
    for (int level = 1; level <= 4; level++) {
        std::string next = level == 4 ? "prefabs/leaf.map" : "prefabs/f" + std::to_string(level + 1) + ".map";
        ok = ok && write(folder, "prefabs/f" + std::to_string(level) + ".map", crlf(world + placements(next, 10)), &total);
    }
    const std::string corners =
        "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n\"origin\" \"-4500 -4500 0\"\n}\n"
        "{\n\"classname\" \"script_origin\"\n\"targetname\" \"minimap_corner\"\n\"origin\" \"4500 4500 0\"\n}\n";
    ok = ok && write(folder, "top.map", crlf(world + corners + placements("prefabs/f1.map", 10)), &total);
    // The leaf placed once, for what the fan-out must draw alike.
    long long once = 0;
    ok = ok && write(folder, "once.map", crlf(world + corners + placements("prefabs/leaf.map", 1)), &once);
    if (ok)
        std::printf("fan-out of %s: 6 maps, %.1f KB, the leaf placed 100000 times\n", kind.c_str(), total / 1e3);
    return ok;
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--shapes")
        return shapes::write_shapes_level(argv[2]) ? 0 : 1;
    if (argc == 4 && std::string(argv[1]) == "--fan-out")
        return write_fan_out(argv[2], argv[3]) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_make_level [--shapes | --fan-out skipped|entities|brushes] FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    for (const char *sub : {"", "/prefabs", "/prefabs/t1", "/prefabs/t2", "/prefabs/t3", "/prefabs/t4", "/prefabs/mp"})
        mkdir((folder + sub).c_str(), 0777);

    // Tiers: the top map places each of 20 tier-1 maps 5 times; a tier-1 map
    // places 2 tier-2 maps, a tier-2 map 2 tier-3 maps, a tier-3 map 3
    // tier-4 maps: 100 + 200 + 400 + 1,200 placements.
    const int t1 = 20, t2 = 40, t3 = 60, t4 = 78;
    const char header[] = "iwmap 4\n\"000_Global\" flags  active\n\"The Map\" flags\n";
    long long total = 0;
    bool ok = true;
    int files = 0;
    std::string s;

    for (int i = 0; i < t4; i++, files++) {
        s = std::string(header) + "// entity 0\n{\n\"classname\" \"worldspawn\"\n";
        brushes(&s, 60);
        s += "}\n";
        point_entities(&s, 8);
        ok = ok && write(folder, name("t4", i), s, &total);
    }
    for (int i = 0; i < t3; i++, files++) {
        s = std::string(header) + "// entity 0\n{\n\"classname\" \"worldspawn\"\n";
        brushes(&s, 60);
        s += "}\n";
        point_entities(&s, 6);
        for (int k = 0; k < 3; k++)
            place(&s, spelled(name("t4", (i * 3 + k) % t4), i + k));
        if (i % 20 == 7)
            place(&s, "prefabs/t4/not_shipped.map");
        ok = ok && write(folder, name("t3", i), s, &total);
    }
    for (int i = 0; i < t2; i++, files++) {
        s = std::string(header) + "// entity 0\n{\n\"classname\" \"worldspawn\"\n";
        brushes(&s, 60);
        s += "}\n";
        point_entities(&s, 6);
        for (int k = 0; k < 2; k++)
            place(&s, spelled(name("t3", (i + k * t2) % t3), i + k));
        ok = ok && write(folder, name("t2", i), s, &total);
    }
    for (int i = 0; i < t1; i++, files++) {
        s = std::string(header) + "// entity 0\n{\n\"classname\" \"worldspawn\"\n";
        brushes(&s, 60);
        s += "}\n";
        point_entities(&s, 6);
        for (int k = 0; k < 2; k++)
            place(&s, spelled(name("t2", i * 2 + k), i + k));
        ok = ok && write(folder, name("t1", i), s, &total);
    }
    s = std::string(header) + "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"script_origin\"\n\"targetname\" "
                              "\"minimap_corner\"\n\"origin\" \"0 0 0\"\n}\n";
    ok = ok && write(folder, "prefabs/mp/corner.map", s, &total);
    files++;
    s = std::string(header) + "// entity 0\n{\n\"classname\" \"worldspawn\"\n";
    brushes(&s, 3000);
    s += "}\n";
    point_entities(&s, 400);
    ok = ok && write(folder, "level_geo.map", s, &total);
    files++;

    s = std::string(header) + "// entity 0\n{\n\"classname\" \"worldspawn\"\n\"_color\" \"2.50448e-006 0 1\"\n}\n";
    point_entities(&s, 20);
    s += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"level_geo.map\"\n\"origin\" \"0 0 0\"\n}\n";
    s += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs/MP/corner.map\"\n\"origin\" \"-17536 4320 240\"\n}\n";
    s += "{\n\"classname\" \"misc_prefab\"\n\"model\" \"prefabs\\\\mp\\\\Corner.map\"\n\"origin\" \"1232 -14448 240\"\n}\n";
    for (int round = 0; round < 5; round++)
        for (int i = 0; i < t1; i++)
            place(&s, spelled(name("t1", i), i + round));
    ok = ok && write(folder, "top.map", s, &total);
    files++;
    if (!ok)
        return 1;
    std::printf("level: %d maps, %.1f MB, 1903 placements written (some name missing files)\n", files, total / 1e6);
    return 0;
}
