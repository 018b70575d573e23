// Writes a large map file in the level editor's layout, for timing the path
// check: worldspawn brushes and patches, then point entities of a path that
// is not a helicopter loop. Holds no "heli_loop_start". Lines end in CR LF;
// the file stops at the last whole entity that fits the size.
// With "entities" after the size, the worldspawn is one brush and the rest
// is small point entities (about 100 bytes each), the shape that costs a
// reader the most per byte.
// Usage: bench_make_map FILE MEBIBYTES [entities]
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char *const textures[] = {
    "caulk", "clip_metal", "ch_wall_brick_02", "mtl_hospital_tile_white", "wood_plank_light_stained",
    "hw_plaster_patch_dirty", "me_sheetrock_heavy", "ground_dirt_path_shell", "concrete_stairs_hotel",
    "sky_thunderstorm_night", "portal_nodraw", "ch_tarp_shadow_strip",
};
static const int texture_count = sizeof textures / sizeof textures[0];

static unsigned long long rng = 88172645463325252ull;
static int rnd(int n)
{
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return (int)(rng % (unsigned long long)n);
}

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "entities") == 0)) {
        std::fprintf(stderr, "usage: bench_make_map FILE MEBIBYTES [entities]\n");
        return 2;
    }
    long long target = std::atoll(argv[2]) * 1024 * 1024;
    FILE *f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    static char block[8192];
    long long written = 0;
    int n = std::snprintf(block, sizeof block,
                          "iwmap 4\r\n\"000_Global\" flags  active\r\n\"The Map\" flags\r\n// entity 0\r\n{\r\n"
                          "\"classname\" \"worldspawn\"\r\n");
    bool ok = std::fwrite(block, 1, n, f) == (size_t)n;
    written += n;
    long long brush = 0;
    // Everything but the closing of worldspawn and the entities, which take
    // the last few KiB.
    long long brush_bytes = argc == 4 ? 1 : target - 16384;
    while (ok && written < brush_bytes) {
        int len = 0;
        if (brush % 17 == 16) {
            len += std::snprintf(block + len, sizeof block - len,
                                 "// brush %lld\r\n {\r\n  curve\r\n  {\r\n   %s\r\n   lightmap_gray\r\n   smoothing 1\r\n   3 3 16 8\r\n   (\r\n",
                                 brush, textures[rnd(texture_count)]);
            for (int r = 0; r < 3; r++) {
                len += std::snprintf(block + len, sizeof block - len, "    (");
                for (int c = 0; c < 3; c++)
                    len += std::snprintf(block + len, sizeof block - len,
                                         " v %d %d %d t %d %d -%d.%d %d.%d", rnd(8192) - 4096,
                                         rnd(8192) - 4096, rnd(1024), rnd(4096), rnd(4096), rnd(9),
                                         rnd(100), rnd(9), rnd(100));
                len += std::snprintf(block + len, sizeof block - len, " )\r\n");
            }
            len += std::snprintf(block + len, sizeof block - len, "   )\r\n  }\r\n }\r\n");
        } else {
            len += std::snprintf(block + len, sizeof block - len, "// brush %lld\r\n{\r\n", brush);
            for (int face = 0; face < 6; face++) {
                int x = rnd(8192) - 4096, y = rnd(8192) - 4096, z = rnd(1024);
                len += std::snprintf(block + len, sizeof block - len,
                                     " ( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s %d %d %d %d 0 0 lightmap_gray "
                                     "16384 16384 %d %d 0 0\r\n",
                                     x, y, z, x + 64, y, z, x, y + 64, z + rnd(3), textures[rnd(texture_count)],
                                     64 << rnd(3), 64 << rnd(3), rnd(512), rnd(512), rnd(64), rnd(64));
            }
            len += std::snprintf(block + len, sizeof block - len, "}\r\n");
        }
        brush++;
        ok = std::fwrite(block, 1, len, f) == (size_t)len;
        written += len;
    }
    int entity = 1;
    ok = ok && std::fputs("}\r\n", f) >= 0;
    written += 3;
    while (ok && written < target) {
        int len = std::snprintf(block, sizeof block,
                                "// entity %d\r\n{\r\n\"classname\" \"script_origin\"\r\n\"targetname\" "
                                "\"heli_path_node%d\"\r\n\"origin\" \"%d.0 %d.0 1100.0\"\r\n\"target\" "
                                "\"heli_path_node%d\"\r\n}\r\n",
                                entity, entity, rnd(4096), rnd(4096), entity + 1);
        if (written + len > target)
            break;  // whole entities only: the map stays one the reader takes
        ok = std::fwrite(block, 1, len, f) == (size_t)len;
        written += len;
        entity++;
    }
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "bench_make_map: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
