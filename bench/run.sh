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
exit $status
