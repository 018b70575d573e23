#!/usr/bin/env bash
# The map reader and the commands that read a map, on the two shapes of map
# that cost them most: 256 MiB of brushes (long lines, one huge worldspawn)
# and 100 MiB of small point entities (short lines, many pairs), each with a
# path appended. On each: the reader's throughput, whole and in pieces (goal:
# at least 2 GB/s), and the peak memory of 'replace', 'corners' and
# 'has-path' (goal: at most 1.5 times the map's size); then the same commands
# on a top map that places the map of entities. Exits 1 when a goal is
# missed, after measuring everything.
# Usage: bench/bench_map_shapes.sh BUILD_DIR   (an optimised build, no sanitizers)
set -euo pipefail

build=${1:?usage: bench_map_shapes.sh BUILD_DIR}
tessaline=$build/tessaline
for program in "$tessaline" "$build/bench/bench_make_map" "$build/bench/bench_map_reader" "$build/bench/bench_peak"; do
  [[ -x $program ]] || { echo "bench_map_shapes: $program is not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-map-shapes.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0

# The peak memory of one command on the map, in KiB, from bench_peak's line.
peak_kib() {
  local out
  out=$("$build/bench/bench_peak" "$@" 2>&1 >/dev/null) || true
  sed -n 's/^peak //p' <<<"$out" | tail -n 1
}

# The peak memory of replace, corners and has-path on map, against the goal:
# at most 1.5 times size_kib, the size of all they read (what: map or level).
check_peaks() {
  local map=$1 size_kib=$2 what=$3 command kib verdict ratio
  for command in replace corners has-path; do
    local args=("$command" "$map")
    [[ $command == replace ]] && args+=(--no-backup)
    kib=$(peak_kib "$tessaline" "${args[@]}")
    [[ -n $kib ]] || { echo "bench_map_shapes: $command did not run" >&2; status=1; continue; }
    verdict=$(awk -v k="$kib" -v m="$size_kib" 'BEGIN { print (k <= 1.5 * m) ? "met" : "missed" }')
    ratio=$(awk -v k="$kib" -v m="$size_kib" 'BEGIN { printf "%.2f", k / m }')
    printf '  peak memory of %-9s %7s KiB, %s of the %s (goal at most 1.5: %s)\n' "$command:" "$kib" "$ratio" \
      "$what" "$verdict"
    [[ $verdict == met ]] || status=1
  done
}

for shape in brushes entities; do
  map=$work/$shape.map
  if [[ $shape == brushes ]]; then
    "$build/bench/bench_make_map" "$map" 256
  else
    "$build/bench/bench_make_map" "$map" 100 entities
  fi
  # Two minimap corners, so that 'corners' has an answer to print.
  for origin in "-4096 4096 0" "4096 -4096 0"; do
    printf '{\r\n"classname" "script_origin"\r\n"targetname" "minimap_corner"\r\n"origin" "%s"\r\n}\r\n' \
      "$origin" >>"$map"
  done
  "$tessaline" append "$map" >/dev/null
  rm -f "$map.bak"
  cat "$map" >/dev/null
  size_kib=$(( $(stat -c %s "$map") / 1024 ))
  echo "$shape: $((size_kib / 1024)) MiB with a path"
  "$build/bench/bench_map_reader" "$map" | sed 's/^/  /' || status=1
  check_peaks "$map" "$size_kib" map
done

# The map of entities as a prefab that a small top map places: has-path and
# corners read the whole level then (replace is refused before it writes).
top=$work/top.map
printf '{\r\n"classname" "misc_prefab"\r\n"model" "entities.map"\r\n"origin" "0 0 0"\r\n}\r\n' >"$top"
size_kib=$(( ($(stat -c %s "$work/entities.map") + $(stat -c %s "$top")) / 1024 ))
echo "a top map placing the map of entities: $((size_kib / 1024)) MiB in all"
check_peaks "$top" "$size_kib" level
[[ $status == 0 ]] || echo "bench_map_shapes: goal missed" >&2
exit $status
