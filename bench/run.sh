#!/usr/bin/env bash
# Builds the benchmark programs in an optimised native build and runs them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
configure_and_build "$build/bench" -DCMAKE_BUILD_TYPE=Release -DTESSALINE_TESTS=OFF >/dev/null
"$build/bench/bench/bench_create"
