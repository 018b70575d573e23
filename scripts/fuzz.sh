#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang) for a while: fuzz.sh [SECONDS] [TARGET], TARGET
# map_reader (the default), level_shapes (the brush and patch block parser
# and the top view), level (the level reader, its placements reaching the
# fixture tree's maps, and the corners, path, check and top view over the
# level) or settings (the settings rule, the generator and the settings
# read back from its nodes). FUZZ_FLAGS adds libFuzzer options ("-jobs=1
# -runs=N").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages clang libclang-rt-14-dev
target="${2:-map_reader}"
out="$build/fuzz"
corpus="$out/${target}_corpus"
max_len=65536
defines=()
extra=()
mkdir -p "$corpus"
case "$target" in
map_reader)
    sources=("$root/mapfile/map_reader.cpp" "$root/mapfile/map_edit.cpp" "$root/path/report.cpp")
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
level)
    sources=("$root"/level/*.cpp "$root"/mapfile/*.cpp "$root"/io/*.cpp "$root"/path/*.cpp)
    defines=(-DFUZZ_FIXTURES="\"$root/tests/fixtures\"")
    # Seeds: the fixture levels' top maps, and top maps that place the
    # fixture files in the ways a level does (turned, scaled, nested, cut).
    for map in "$root"/tests/fixtures/level_forms/*.map "$root"/tests/fixtures/check/*.map; do
        cp "$map" "$corpus/$(basename "$(dirname "$map")")_$(basename "$map")"
    done
    place() { printf '{\r\n"classname" "misc_prefab"\r\n"model" "%s"\r\n"origin" "%s"\r\n%s}\r\n' "$@"; }
    world='iwmap 4\r\n{\r\n"classname" "worldspawn"\r\n}\r\n'
    { printf "$world"; place prefabs/mp/forms.map "1024 -512 0" '"angles" "0 90 0"\r\n'
      place prefabs/mp/heli_path.map "0 0 64" '"modelscale" "0.75"\r\n'; place top.map "-8 1.2e-05 16" ""
      place prefabs/mp/forms_invalid.map "x" ""; place PREFABS\\MP\\Forms.map "0 0 0" '"modelscale" "0"\r\n'
      place ../forms.map "0 0 0" ""; } >"$corpus/placements"
    printf '%s\n' '"misc_prefab"' '"model"' '"origin"' '"angles"' '"modelscale"' '"script_origin"' \
        '"minimap_corner"' '"targetname"' '"target"' '"heli_loop_start"' '"heli_start"' '"heli_dest"' \
        '"prefabs/mp/forms.map"' '"prefabs/mp/forms_invalid.map"' '"prefabs/mp/heli_path.map"' '"top.map"' \
        '"top_invalid.map"' '"iwmap 4\x0d\x0a"' '"1e-05"' '"-0.5"' >"$out/level.dict"
    extra=(-dict="$out/level.dict")
    ;;
settings)
    sources=("$root/path/settings.cpp" "$root/path/generator.cpp" "$root/path/nodes.cpp" "$root/path/report.cpp"
        "$root/path/recover.cpp")
    max_len=256
    ;;
*)
    echo "fuzz.sh: unknown target '$target' (map_reader, level_shapes, level or settings)" >&2
    exit 2
    ;;
esac
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -pthread -I"$root" "${defines[@]}" \
    "$root/tests/fuzz/${target}_fuzz.cpp" "${sources[@]}" -o "$out/${target}_fuzz"
status=0
# shellcheck disable=SC2086 # FUZZ_FLAGS holds several options
"$out/${target}_fuzz" -max_total_time="${1:-60}" -max_len="$max_len" -print_final_stats=1 "${extra[@]}" \
    ${FUZZ_FLAGS:-} "$corpus" >"$out/${target}_log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' "$out/${target}_log" || true
exit $status
