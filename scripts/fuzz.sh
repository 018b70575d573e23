#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang) for a while: fuzz.sh [SECONDS] [TARGET], TARGET
# map_reader (the default) or settings (the settings rule and the generator).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages clang libclang-rt-14-dev
target="${2:-map_reader}"
out="$build/fuzz"
corpus="$out/corpus"
max_len=65536
case "$target" in
map_reader)
    sources=("$root/mapfile/map_reader.cpp" "$root/mapfile/map_edit.cpp")
    mkdir -p "$corpus"
    cp "$root"/tests/fixtures/*.map "$corpus/" 2>/dev/null || true
    ;;
settings)
    sources=("$root/path/settings.cpp" "$root/path/generator.cpp" "$root/path/nodes.cpp" "$root/path/report.cpp")
    corpus="$out/settings_corpus"
    max_len=256
    mkdir -p "$corpus"
    ;;
*)
    echo "fuzz.sh: unknown target '$target' (map_reader or settings)" >&2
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
