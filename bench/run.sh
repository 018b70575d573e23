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

# The editor's response times, under Wine in a private X server: the form,
# the start, then the made-up level of drawn shapes (its load, repaints and
# reload) and a map of 143 MB loaded by tessaline.exe itself. In a prefix of
# their own where Wine manages its windows itself: with no window manager
# in the X server, Wine otherwise waits up to two seconds for each window
# it hides, which would hide the editor's own times.
target=$(runnable_windows_build)
build_windows "$target" -DTESSALINE_BENCH=ON >/dev/null
wine=$(wine_for "$target")
export WINEDEBUG=-all WINEPREFIX="$build/$target/wineprefix-bench"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
    /usr/lib/wine/wineserver -w
fi
maps=$(mktemp -d "${TMPDIR:-/tmp}/bench-editor.XXXXXX")
"$build/bench/bench/bench_make_level" --shapes "$maps/shapes" >/dev/null
"$build/bench/bench/bench_make_map" "$maps/large.map" 137
# The editor takes a map named on its command line as "from map...", which
# loads a level only where the map tells its corners (or a path): two
# minimap corners, as every level has.
printf '{\r\n"classname" "script_origin"\r\n"targetname" "minimap_corner"\r\n"origin" "%s"\r\n}\r\n' \
    "-4096 -4096 0" "4096 4096 0" >>"$maps/large.map"
(cd "$build/$target/bench" && xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    status=0
    "$1" bench_editor.exe || status=1
    "$1" bench_editor.exe ../tessaline.exe "Z:$2/shapes/top.map" || status=1
    "$1" bench_editor.exe ../tessaline.exe --program "Z:$2/large.map" || status=1
    exit $status' bench "$wine" "$maps") || status=1
rm -rf "$maps"
exit $status
