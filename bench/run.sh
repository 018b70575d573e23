#!/usr/bin/env bash
# Builds the benchmark programs in an optimised native build and runs them.
# Exits 1 when any goal was missed, after running them all.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
configure_and_build "$build/bench" -DCMAKE_BUILD_TYPE=Release -DTESSALINE_TESTS=OFF >/dev/null
status=0
"$build/bench/bench/bench_create" || status=1
"$root/bench/bench_has_path.sh" "$build/bench" || status=1
"$root/bench/bench_replace.sh" "$build/bench" || status=1
"$root/bench/bench_replace_line.sh" "$build/bench" || status=1
"$root/bench/bench_map_shapes.sh" "$build/bench" || status=1
"$root/bench/bench_level.sh" "$build/bench" || status=1
"$root/bench/bench_fan_out.sh" "$build/bench" || status=1
"$root/bench/bench_settings.sh" "$build/bench" || status=1
# The check over both made-up levels: many placements, and many drawn shapes.
level=$(mktemp -d "${TMPDIR:-/tmp}/bench-check.XXXXXX")
"$build/bench/bench/bench_make_level" "$level/placements" >/dev/null
"$build/bench/bench/bench_check" "$level/placements" || status=1
"$build/bench/bench/bench_make_level" --shapes "$level/shapes" >/dev/null
"$build/bench/bench/bench_check" "$level/shapes" || status=1
# A start chain of 10^5 nodes shared by 10^5 starts, and 10^5 starts on a
# name 10^5 nodes share: linear in nodes and links.
"$build/bench/bench/bench_check" --shared-chain 100000 100000 "$level" || status=1
"$build/bench/bench/bench_check" --shared-name 100000 100000 "$level" || status=1
rm -rf "$level"

# The editor's response times, under Wine in a private X server.
target=$(runnable_windows_build)
build_windows "$target" -DTESSALINE_BENCH=ON >/dev/null
prepare_wine "$target"
(cd "$build/$target/bench" &&
    xvfb-run -a -s "-screen 0 1280x1024x24" "$(wine_for "$target")" bench_editor.exe) || status=1
exit $status
