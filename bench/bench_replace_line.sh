#!/usr/bin/env bash
# Times 'tessaline replace' on maps of one long line against a durable copy
# of the same file ('cat MAP > COPY', then 'sync' of the copy: what replace
# must at least do), best of a few interleaved rounds from the page cache:
#   - nuls: the header and worldspawn, then a line of NUL bytes, as a crash
#     can leave a map;
#   - pair: the worldspawn holds one pair whose value is the long line.
# Goal: replace at most 2 times the copy for each. The map is SIZE_MB
# megabytes (400 by default). Exits 1 when a goal is missed.
# Usage: bench/bench_replace_line.sh BUILD_DIR   (an optimised build, no sanitizers)
set -euo pipefail

build=${1:?usage: bench_replace_line.sh BUILD_DIR}
tessaline=$build/tessaline
size_mb=${SIZE_MB:-400}
rounds=${ROUNDS:-3}
[[ -x $tessaline ]] || { echo "bench_replace_line: $tessaline is not built" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-replace-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
header() { printf 'iwmap 4\r\n{\r\n"classname" "worldspawn"\r\n'; }
{ header; printf '}\r\n'; head -c "${size_mb}000000" /dev/zero; printf '\r\n'; } >"$work/nuls.map"
{ header; printf '"comment" "'; head -c "${size_mb}000000" /dev/zero | tr '\0' x; printf '"\r\n}\r\n'; } >"$work/pair.map"

time_once() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a) ? b : a }'; }
copy_and_sync() { cat "$1" >"$2" && sync "$2"; }

status=0
for form in nuls pair; do
  map=$work/$form.map
  cat "$map" >/dev/null
  best_replace=999
  best_copy=999
  for ((i = 0; i < rounds; i++)); do
    rm -f "$map.bak"
    best_replace=$(best "$best_replace" "$(time_once "$tessaline" replace "$map")")
    rm -f "$work/copy.map"
    best_copy=$(best "$best_copy" "$(time_once copy_and_sync "$map" "$work/copy.map")")
  done
  rm -f "$work/copy.map" "$map.bak"
  ratio=$(awk -v r="$best_replace" -v c="$best_copy" 'BEGIN { printf "%.2f", r / c }')
  echo "one line of $size_mb MB ($form): replace $best_replace s, cat > copy + sync $best_copy s," \
    "cat alone $(time_once cat "$map") s; ratio $ratio (goal: at most 2)"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 2) }' || { echo "bench_replace_line: $form: goal missed" >&2; status=1; }
  rm -f "$map"
done
exit $status
