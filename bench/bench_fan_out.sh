#!/usr/bin/env bash
# Runs the commands over the three fan-outs of bench_make_level (a leaf
# placed 10^5 times through five levels of ten), each a whole process timed
# by bash's clock, its peak memory by bench_peak:
#   - skipped:  has-path and check, 10^8 placements whose origin is not
#     numbers; every one counts toward the limit, so both stop at it with
#     exit 2 and the limit's message;
#   - entities: check over 5 * 10^6 linked entities, exit 1 (the level holds
#     no helicopter path);
#   - brushes:  preview --level over 5 * 10^6 brushes drawn at one place; the
#     SVG must be byte for byte that of the leaf placed once.
# Goals: each under 2 s and 500 MB. Exits 1 when one is missed.
# Usage: bench/bench_fan_out.sh BUILD_DIR   (an optimised build, no sanitizers)
set -euo pipefail

build=${1:?usage: bench_fan_out.sh BUILD_DIR}
tessaline=$build/tessaline
peak=$build/bench/bench_peak
make_level=$build/bench/bench_make_level
for program in "$tessaline" "$peak" "$make_level"; do
  [[ -x $program ]] || { echo "bench_fan_out: $program is not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-fan-out.XXXXXX")
trap 'rm -rf "$work"' EXIT
for kind in skipped entities brushes; do
  "$make_level" --fan-out "$kind" "$work/$kind" >/dev/null
done
status=0

# run NAME EXPECTED_EXIT EXPECTED_TEXT COMMAND...: one run, its exit, the
# text it must print (stdout and stderr), its time and peak memory.
run() {
  local name=$1 expected_exit=$2 expected_text=$3
  shift 3
  local start end got=0
  start=$EPOCHREALTIME
  "$peak" "$@" >"$work/out" 2>"$work/err" || got=$?
  end=$EPOCHREALTIME
  local kib seconds
  kib=$(sed -n 's/^peak \([0-9]*\)$/\1/p' "$work/err")
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  printf '%-34s %6s s %7.1f MB  exit %s\n' "$name" "$seconds" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" "$got"
  if [[ $got != "$expected_exit" ]] || ! grep -qF -- "$expected_text" "$work/out" "$work/err"; then
    echo "bench_fan_out: $name: expected exit $expected_exit and \"$expected_text\":" >&2
    head -c 2000 "$work/out" "$work/err" >&2
    status=1
  fi
  awk -v s="$seconds" -v k="$kib" 'BEGIN { exit !(s < 2 && k < 500 * 1024) }' || {
    echo "bench_fan_out: $name: goal missed (under 2 s and 500 MB)" >&2
    status=1
  }
}

limit="grows past 1000000 placements"
run "has-path, skipped placements" 2 "$limit" "$tessaline" has-path "$work/skipped/top.map"
run "check, skipped placements" 2 "$limit" "$tessaline" check "$work/skipped/top.map"
run "check, entities" 1 "no helicopter path in this level" "$tessaline" check "$work/entities/top.map"
run "preview --level, brushes" 0 "" "$tessaline" preview "$work/fan-out.svg" --level "$work/brushes/top.map"

# The leaf placed once, with the same corners (bench_make_level's once.map).
"$tessaline" preview "$work/once.svg" --level "$work/brushes/once.map" >/dev/null
if ! cmp -s "$work/fan-out.svg" "$work/once.svg"; then
  echo "bench_fan_out: the fan-out's SVG differs from that of the leaf placed once" >&2
  status=1
fi
echo "SVG of 10^5 placements of 50 brushes: $(wc -c <"$work/fan-out.svg") bytes (the leaf placed once: $(wc -c <"$work/once.svg"))"
[[ $status == 0 ]] || echo "bench_fan_out: goal missed" >&2
exit $status
