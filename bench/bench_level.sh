#!/usr/bin/env bash
# Times the path check and the corners over a whole made-up level (about 200
# maps, 11 MB, 1,900 placements, 4 deep) against 'cat' of all its maps to
# /dev/null, in one run, from the page cache. Goals: under 30 ms inside the
# process, and whole processes (the checks' own, and 'tessaline corners',
# which reads the level through the door as every command does) at most 3
# times cat's time (processor times are shown too). Then the 15,000-brush
# level of bench_top_view: its load into the top view, and the command's SVG
# of it at the default 884x612, which must stay under 5 MB. Exits 1 when one
# is missed.
# Usage: bench/bench_level.sh BUILD_DIR   (an optimised build, no sanitizers)
set -euo pipefail

build=${1:?usage: bench_level.sh BUILD_DIR}
rounds=${ROUNDS:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-level.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_make_level" "$work"
mapfile -t maps < <(find "$work" -name '*.map' | sort)
cat "${maps[@]}" >/dev/null

time_once() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.5f", e - s }'
}
# Processor seconds (user + system) of one run.
cpu_once() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.4f", a[1] + a[2] }'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a) ? b : a }'; }

# Whole processes on both sides: the level's checks run once per process,
# and the command reads the level (every map through its door) for corners.
best_level=999
best_cat=999
best_corners=999
for ((i = 0; i < rounds; i++)); do
  best_level=$(best "$best_level" "$(time_once "$build/bench/bench_level" "$work/top.map" 1 || true)")
  best_cat=$(best "$best_cat" "$(time_once cat "${maps[@]}")")
  best_corners=$(best "$best_corners" "$(time_once "$build/tessaline" corners "$work/top.map" || true)")
done
best_cat_cpu=999
for ((i = 0; i < rounds; i++)); do
  best_cat_cpu=$(best "$best_cat_cpu" "$(cpu_once cat "${maps[@]}")")
done
status=0
"$build/bench/bench_level" "$work/top.map" "$rounds" || status=1
echo "cat of the maps, processor: $(awk -v t="$best_cat_cpu" 'BEGIN { printf "%.1f", t * 1000 }') ms (best of $rounds)"
ratio=$(awk -v l="$best_level" -v c="$best_cat" 'BEGIN { printf "%.2f", l / c }')
echo "level checks, whole process: $(awk -v t="$best_level" 'BEGIN { printf "%.1f", t * 1000 }') ms (best of $rounds)"
echo "cat of the ${#maps[@]} maps:      $(awk -v t="$best_cat" 'BEGIN { printf "%.1f", t * 1000 }') ms (best of $rounds)"
echo "ratio:                       $ratio (goal: at most 3)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }' || status=1
corners_ratio=$(awk -v l="$best_corners" -v c="$best_cat" 'BEGIN { printf "%.2f", l / c }')
echo "tessaline corners, whole process: $(awk -v t="$best_corners" 'BEGIN { printf "%.1f", t * 1000 }') ms, $corners_ratio of cat's (goal: at most 3)"
awk -v r="$corners_ratio" 'BEGIN { exit !(r <= 3) }' || status=1

# The level beneath the path: load figures, polygons kept and left out, and
# the SVG as the command writes it, with the bench's corners.
"$build/bench/bench_top_view" "${ROUNDS_TOP_VIEW:-5}" "$work/top-view" || status=1
"$build/tessaline" preview "$work/top-view.svg" --level "$work/top-view/top.map" \
  --x1 -14000 --y1 -14000 --x2 14000 --y2 14000 >/dev/null
svg_bytes=$(wc -c <"$work/top-view.svg")
echo "tessaline preview --level, 884x612: $svg_bytes bytes (goal < 5000000)"
((svg_bytes < 5000000)) || status=1
[[ $status == 0 ]] || echo "bench_level: goal missed" >&2
exit $status
