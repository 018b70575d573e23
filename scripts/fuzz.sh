#!/usr/bin/env bash
# Fuzzes the map reader with libFuzzer (clang) for a while: fuzz.sh [SECONDS].
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages clang libclang-rt-14-dev
out="$build/fuzz"
mkdir -p "$out/corpus"
cp "$root"/tests/fixtures/*.map "$out/corpus/" 2>/dev/null || true
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root" \
    "$root/tests/fuzz/map_reader_fuzz.cpp" "$root/mapfile/map_reader.cpp" "$root/mapfile/map_edit.cpp" \
    -o "$out/map_reader_fuzz"
status=0
"$out/map_reader_fuzz" -max_total_time="${1:-60}" -max_len=65536 -print_final_stats=1 "$out/corpus" \
    >"$out/log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' "$out/log" || true
exit $status
