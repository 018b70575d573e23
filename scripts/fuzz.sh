#!/usr/bin/env bash
# Fuzzes the map reader, then the brush and patch block parser, with
# libFuzzer (clang), each for a while: fuzz.sh [SECONDS].
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages clang libclang-rt-14-dev
out="$build/fuzz"
mkdir -p "$out/corpus"
cp "$root"/tests/fixtures/*.map "$out/corpus/" 2>/dev/null || true
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root" \
    "$root/tests/fuzz/map_reader_fuzz.cpp" "$root/mapfile/map_reader.cpp" "$root/mapfile/map_edit.cpp" \
    -o "$out/map_reader_fuzz"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root" \
    "$root/tests/fuzz/level_shapes_fuzz.cpp" "$root/level/shapes.cpp" "$root/level/top_view.cpp" \
    -o "$out/level_shapes_fuzz"
# Seeds for the block parser: a brush with flags and a patch, as a map holds them.
mkdir -p "$out/level_corpus"
printf '%s\n' '{' 'contents detail;' \
    '( 0 0 128 ) ( 0 64 128 ) ( 64 0 128 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
    '( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
    '( 96 0 0 ) ( 96 0 64 ) ( 96 64 0 ) clip 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
    '( -32 0 0 ) ( -32 64 0 ) ( -32 0 64 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
    '( 0 48 0 ) ( 64 48 0 ) ( 0 48 64 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
    '( 0 16 0 ) ( 0 16 64 ) ( 64 16 0 ) caulk 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' \
    '( 96 32 0 ) ( 96 32 64 ) ( 80 48 0 ) sky_x 64 64 0 0 0 0 lightmap_gray 16384 16384 0 0 0 0' '}' \
    >"$out/level_corpus/brush"
printf '%s\n' '{' 'mesh' '{' 'toolFlags splitGeo;' 'concrete' 'lightmap_gray' '2 3 16 8' \
    '(' 'v 0 0 0 t 0 0 0 0' 'v 64 0 8.5 t 0 0 0 0' 'v 128 0 -2e1 t 0 0 0 0' ')' \
    '(' 'v 0 64 16 t 0 0 0 0' 'v 64 64 -0 t 0 0 0 0' 'v 128 64 4 t 0 0 0 0' ')' '}' '}' \
    >"$out/level_corpus/patch"
sed 's/^mesh$/curve/' "$out/level_corpus/patch" >"$out/level_corpus/curve"
status=0
"$out/map_reader_fuzz" -max_total_time="${1:-60}" -max_len=65536 -print_final_stats=1 "$out/corpus" \
    >"$out/log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' "$out/log" || true
"$out/level_shapes_fuzz" -max_total_time="${1:-60}" -max_len=65536 -print_final_stats=1 "$out/level_corpus" \
    >"$out/level_log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' "$out/level_log" || true
exit $status
