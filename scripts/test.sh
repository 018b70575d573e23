#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# build under AddressSanitizer and UndefinedBehaviorSanitizer, then both
# Windows builds under Wine in a private X server (x86_64 with wine64, i686
# directly or through qemu, see i686_route), and compares the two builds'
# command output byte for byte.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

start=$SECONDS
phase() { echo "== [$((SECONDS - start))s] $*"; }

install_packages "${base_packages[@]}" "${test_packages[@]}"

phase "native build (sanitizers)"
configure_and_build "$build/native" -DTESSALINE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_BENCH=OFF
(cd "$build/native" && ctest --output-on-failure -j2)

# The editor's worker thread, under ThreadSanitizer: only the operations tests'
# program is built there, and only the tests of the jobs run.
phase "native build (thread sanitizer), level jobs"
cmake -S "$root" -B "$build/tsan" -G Ninja -DTESSALINE_TSAN=ON -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_BENCH=OFF >/dev/null
cmake --build "$build/tsan" --target ops_tests
(cd "$build/tsan/tests/ops" && TSAN_OPTIONS=halt_on_error=1 ./ops_tests --fixtures "$root/tests/fixtures" \
    --gtest_filter='LevelJob.*')

# qemu, where needed, is fetched while the Windows builds compile.
route_log=$(mktemp)
trap 'rm -f "$route_log"' EXIT
i686_route >"$route_log" 2>&1 &
route_job=$!

phase "Windows builds: i686 (32-bit Windows) and x86_64 (64-bit Windows)"
# The benchmarks are built by bench/run.sh, not here.
build_windows win32 -DTESSALINE_BENCH=OFF
build_windows win64 -DTESSALINE_BENCH=OFF

phase "x86_64 tests under wine64, release zip included"
windows_tests win64

if wait "$route_job"; then
    route=$(tail -n 1 "$route_log")
    phase "i686 tests under Wine ($route), release zip included"
    run_i686 "$route" bash -c 'set -euo pipefail; source "$1"; windows_tests win32' i686 "$root/scripts/common.sh"

    phase "i686 and x86_64 command output compared"
    if ! diff -r "$build/win32/outputs" "$build/win64/outputs" >/dev/null; then
        diff -r --brief "$build/win32/outputs" "$build/win64/outputs" || true
        echo "the i686 and x86_64 builds' command output differs"
        exit 1
    fi
    count=$(find "$build/win32/outputs" -type f | wc -l)
    echo "$count files equal byte for byte (print, prefab and preview)"
else
    phase "the i686 tests cannot run here ($(tail -n 1 "$route_log")): x86_64 tests only"
    version=$(sed -n 's/^project(tessaline VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    bash "$root/tests/release/check_zip.sh" "$build/win32" "$version"
fi
phase "all tests passed"
