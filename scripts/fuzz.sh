#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang) for a while: fuzz.sh [SECONDS] [TARGET], TARGET
# map_reader (the default), level_shapes (the brush and patch block parser
# and the top view) or settings (the settings rule, the generator and the
# settings read back from its nodes).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages clang libclang-rt-14-dev
target="${2:-map_reader}"
out="$build/fuzz"
corpus="$out/${target}_corpus"
max_len=65536
mkdir -p "$corpus"
case "$target" in
map_reader)
    sources=("$root/mapfile/map_reader.cpp" "$root/mapfile/map_edit.cpp")
    # Every fixture map, those of the fixture levels' folders too.
    find "$root/tests/fixtures" -name '*.map' | while read -r map; do
        cp "$map" "$corpus/$(basename "$(dirname "$map")")_$(basename "$map")"
    done
    ;;
level_shapes)
    sources=("$root/level/shapes.cpp" "$root/level/top_view.cpp")
    # Seeds: a brush with flags and a patch, as a map holds them.
    printf '%s\n' '{' 'contents detail;' \
        '( 0 0 128 ) ( 0 64 128 ) ( 64 0 128 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
        '( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
        '( 96 0 0 ) ( 96 0 64 ) ( 96 64 0 ) clip 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
        '( -32 0 0 ) ( -32 64 0 ) ( -32 0 64 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
        '( 0 48 0 ) ( 64 48 0 ) ( 0 48 64 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
        '( 0 16 0 ) ( 0 16 64 ) ( 64 16 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
        '( 96 32 0 ) ( 96 32 64 ) ( 80 48 0 ) sky_x 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' '}' \
        >"$corpus/brush"
    printf '%s\n' '{' 'mesh' '{' 'toolFlags splitGeo;' 'concrete' 'lightmap_gray' '2 3 16 8' \
        '(' 'v 0 0 0 t 0 0 0 0' 'v 64 0 8.5 t 0 0 0 0' 'v 128 0 -2e1 t 0 0 0 0' ')' \
        '(' 'v 0 64 16 t 0 0 0 0' 'v 64 64 -0 t 0 0 0 0' 'v 128 64 4 t 0 0 0 0' ')' '}' '}' \
        >"$corpus/patch"
    sed 's/^mesh$/curve/' "$corpus/patch" >"$corpus/curve"
    # A patch as the game's maps write it: CR LF, a guid before its kind,
    # lines before the size line, vertices with a colour and a flag.
    printf '%s\r\n' '{' ' guid "{7B1D4F63-B4F7-11E8-A5B5-14DDA9E204AF}"' ' mesh' ' {' '  concrete' '  lightmap_gray' \
        '  smoothing smoothing_hard' '  layer "basement/boiler"' '  contents detail;' '  toolFlags;' '  2 2 16 8' \
        '  (' '   v 0 0 1.2e-05 c 255 255 255 128 t 0 0 0 0' '   v 64 0 8.5 t 0 0 0 0 f 1' '  )' \
        '  (' '   v 0 64 16 c 96 80 64 255 t 0 0 0 0 f 0' '   v 64 64 -0 t 0 0 0 0' '  )' ' }' '}' \
        >"$corpus/patch_real"
    ;;
settings)
    sources=("$root/path/settings.cpp" "$root/path/generator.cpp" "$root/path/nodes.cpp" "$root/path/report.cpp"
        "$root/path/recover.cpp")
    max_len=256
    ;;
*)
    echo "fuzz.sh: unknown target '$target' (map_reader, level_shapes or settings)" >&2
    exit 2
    ;;
esac
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root" \
    "$root/tests/fuzz/${target}_fuzz.cpp" "${sources[@]}" -o "$out/${target}_fuzz"
status=0
"$out/${target}_fuzz" -max_total_time="${1:-60}" -max_len="$max_len" -print_final_stats=1 "$corpus" \
    >"$out/${target}_log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' "$out/${target}_log" || true
exit $status
