#!/usr/bin/env bash
# Times 'tessaline has-path' against 'grep -c -F heli_loop_start' on a
# 512 MiB map that holds no path, both reading from the page cache. The
# goal: has-path takes at most half of grep's time. Exits 1 when it is missed.
# Usage: bench/bench_has_path.sh BUILD_DIR   (an optimised build, no sanitizers)
set -euo pipefail

build=${1:?usage: bench_has_path.sh BUILD_DIR}
tessaline=$build/tessaline
make_map=$build/bench/bench_make_map
size_mib=${SIZE_MIB:-512}
rounds=${ROUNDS:-5}
for program in "$tessaline" "$make_map"; do
  [[ -x $program ]] || { echo "bench_has_path: $program is not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-has-path.XXXXXX")
trap 'rm -rf "$work"' EXIT
map=$work/big.map
"$make_map" "$map" "$size_mib"

# Both must give the answer "no path" before their times mean anything.
set +e
answer=$("$tessaline" has-path "$map"); status=$?
count=$(grep -c -F heli_loop_start "$map")
set -e
if [[ $answer != "no path" || $status != 1 || $count != 0 ]]; then
  echo "bench_has_path: unexpected answers: '$answer' (status $status), grep count '$count'" >&2
  exit 2
fi

# Warm the page cache.
cat "$map" > /dev/null
cat "$map" > /dev/null

# Seconds of one run, from bash's clock.
time_once() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null || true
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

# The best of several interleaved rounds, so both see the same machine state.
best_path=999
best_grep=999
for ((i = 0; i < rounds; i++)); do
  t=$(time_once "$tessaline" has-path "$map")
  best_path=$(awk -v a="$best_path" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  t=$(time_once grep -c -F heli_loop_start "$map")
  best_grep=$(awk -v a="$best_grep" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
done
read_time=$(time_once cat "$map")

ratio=$(awk -v p="$best_path" -v g="$best_grep" 'BEGIN { printf "%.3f", p / g }')
echo "map:                          $size_mib MiB, no path, from the page cache"
echo "tessaline has-path:           $best_path s (best of $rounds)"
echo "grep -c -F heli_loop_start:   $best_grep s (best of $rounds)"
echo "cat (reading alone):          $read_time s"
echo "ratio has-path / grep:        $ratio (goal: at most 0.5)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 0.5) }' || { echo "bench_has_path: goal missed" >&2; exit 1; }
