#!/usr/bin/env bash
# Times `tessaline settings` as a whole process on the made-up levels of
# bench_make_level, from the page cache: the level of 201 maps and 1,900
# placements as it is (no path: the corners, and z max from every block of
# the level parsed), the same with a generated path appended to a copy of
# its top map (all 17 settings read back, and pasted into print they must
# print the path again): goal under 100 ms each (best of ROUNDS, wall
# clock). For scale, without a goal: the level of drawn shapes (the
# corners, and z max found among 16,500 shapes, every one parsed), and cat
# of the 201 maps. Exits 1 when a goal is missed or a result is wrong.
# Usage: bench/bench_settings.sh BUILD_DIR   (an optimised build, no sanitizers)
set -euo pipefail

build=${1:?usage: bench_settings.sh BUILD_DIR}
rounds=${ROUNDS:-10}
tessaline=$build/tessaline
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-settings.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_make_level" "$work/placements" >/dev/null
"$build/bench/bench_make_level" --shapes "$work/shapes" >/dev/null
cp "$work/placements/top.map" "$work/placements/top_with_path.map"
# --force: a few of the level's placements name maps that are not there, where
# a path could hide; this level has none.
"$tessaline" append "$work/placements/top_with_path.map" --corners-from "$work/placements/top.map" --force 2>/dev/null
find "$work" -name '*.map' -exec cat {} + >/dev/null

# Wall and processor seconds (user + system) of one run, as "WALL CPU".
time_once() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.4f %.4f\n", a[1], a[2] + a[3] }'
}

status=0
bench() {  # name, map, the output expected ("" for any), goal in seconds ("" for none)
  local name=$1 map=$2 expected=$3 goal=$4 best_wall=999 best_cpu=999 wall cpu out
  out=$("$tessaline" settings "$map" 2>/dev/null) || true
  if [[ -n $expected && $out != "$expected" ]]; then
    echo "settings, $name: printed '$out', expected '$expected'"
    status=1
  fi
  for ((i = 0; i < rounds; i++)); do
    read -r wall cpu < <(time_once "$tessaline" settings "$map")
    best_wall=$(awk -v a="$best_wall" -v b="$wall" 'BEGIN { print (b < a) ? b : a }')
    best_cpu=$(awk -v a="$best_cpu" -v b="$cpu" 'BEGIN { print (b < a) ? b : a }')
  done
  printf 'settings, %s: %.1f ms wall, %.1f ms processor (best of %d%s)\n' "$name" \
    "$(awk -v t="$best_wall" 'BEGIN { print t * 1000 }')" "$(awk -v t="$best_cpu" 'BEGIN { print t * 1000 }')" \
    "$rounds" "${goal:+; goal < $(awk -v t="$goal" 'BEGIN { print t * 1000 }') ms}"
  [[ -z $goal ]] || awk -v t="$best_wall" -v g="$goal" 'BEGIN { exit !(t < g) }' || status=1
}

bench "201 maps, no path" "$work/placements/top.map" "--x1 -17536 --y1 4320 --x2 1232 --y2 -14448" 0.100
bench "201 maps, a path appended" "$work/placements/top_with_path.map" "" 0.100
bench "200 maps of drawn shapes" "$work/shapes/top.map" "" ""

# For scale: reading the level's maps and nothing else.
mapfile -t maps < <(find "$work/placements" -name '*.map' ! -name top_with_path.map | sort)
best_cat=999
for ((i = 0; i < rounds; i++)); do
  read -r wall cpu < <(time_once cat "${maps[@]}")
  best_cat=$(awk -v a="$best_cat" -v b="$wall" 'BEGIN { print (b < a) ? b : a }')
done
printf 'cat of the 201 maps: %.1f ms wall (best of %d)\n' "$(awk -v t="$best_cat" 'BEGIN { print t * 1000 }')" \
  "$rounds"

# The options read back print the path that was appended.
told=$("$tessaline" settings "$work/placements/top_with_path.map")
read -ra options <<<"$told"
if [[ ${#options[@]} != 34 ]] ||
  ! cmp -s <("$tessaline" print "${options[@]}") \
    <("$tessaline" print --corners-from "$work/placements/top.map" 2>/dev/null); then
  echo "settings, a path appended: '$told' does not print the appended path"
  status=1
fi
echo "settings, drawn shapes: $("$tessaline" settings "$work/shapes/top.map" 2>/dev/null)"
[[ $status == 0 ]] || echo "bench_settings: goal missed" >&2
exit $status
