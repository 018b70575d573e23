#!/usr/bin/env bash
# Times 'tessaline replace' on a 256 MiB map that holds a path against a
# durable copy of the same file ('cp', then 'sync' of the copy), in one run,
# rounds interleaved, all from the page cache. Goal: replace takes at most
# 1.5 times the durable copy.
# The replace does more than the copy: it reads the map, compares it with
# the newest backup (from the second round on, the same bytes: it is kept and
# no new one is written), and dropping the replaced map (a file as large) is
# part of its time.
# Usage: bench/bench_replace.sh BUILD_DIR   (an optimised build, no sanitizers)
set -euo pipefail

build=${1:?usage: bench_replace.sh BUILD_DIR}
tessaline=$build/tessaline
size_mib=${SIZE_MIB:-256}
rounds=${ROUNDS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-replace.XXXXXX")
trap 'rm -rf "$work"' EXIT
map=$work/big.map
"$build/bench/bench_make_map" "$map" "$size_mib"
"$tessaline" append "$map" >/dev/null
cat "$map" >/dev/null

time_once() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a) ? b : a }'; }

copy_and_sync() { cp "$1" "$2" && sync "$2"; }

best_replace=999
best_cp=999
best_cp_sync=999
for ((i = 0; i < rounds; i++)); do
  best_replace=$(best "$best_replace" "$(time_once "$tessaline" replace "$map")")
  rm -f "$work/copy.map"
  best_cp=$(best "$best_cp" "$(time_once cp "$map" "$work/copy.map")")
  rm -f "$work/copy.map"
  best_cp_sync=$(best "$best_cp_sync" "$(time_once copy_and_sync "$map" "$work/copy.map")")
done
ratio=$(awk -v r="$best_replace" -v c="$best_cp" 'BEGIN { printf "%.3f", r / c }')
ratio_sync=$(awk -v r="$best_replace" -v c="$best_cp_sync" 'BEGIN { printf "%.3f", r / c }')
echo "map:                       $size_mib MiB holding a path, from the page cache"
echo "tessaline replace:         $best_replace s (best of $rounds; reads, writes, syncs, keeps MAP.bak)"
echo "cp:                        $best_cp s (best of $rounds)"
echo "cp, then sync of the copy: $best_cp_sync s (best of $rounds)"
echo "ratio replace / cp:        $ratio"
echo "ratio replace / cp + sync: $ratio_sync (goal: at most 1.5)"
awk -v r="$ratio_sync" 'BEGIN { exit !(r <= 1.5) }' || { echo "bench_replace: goal missed" >&2; exit 1; }
