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
configure_and_build "$build/native" -DTESSALINE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$build/native" && ctest --output-on-failure -j2)

# qemu, where needed, is fetched while the Windows builds compile.
route_log=$(mktemp)
trap 'rm -f "$route_log"' EXIT
i686_route >"$route_log" 2>&1 &
route_job=$!

phase "Windows builds: i686 (32-bit Windows) and x86_64 (64-bit Windows)"
build_windows win32
build_windows win64

# The two builds' tests run side by side, each in its own Wine prefix and X
# server: much of their time is spent waiting on Wine, not computing. Their
# output is shown whole, one build after the other.
logs=$(mktemp -d)
trap 'rm -rf "$route_log" "$logs"' EXIT
phase "x86_64 tests under wine64, release zip included (in the background)"
windows_tests win64 >"$logs/win64" 2>&1 &
win64_job=$!

win32_status=skipped
if wait "$route_job"; then
    route=$(tail -n 1 "$route_log")
    phase "i686 tests under Wine ($route), release zip included"
    win32_status=0
    run_i686 "$route" bash -c 'set -euo pipefail; source "$1"; windows_tests win32' i686 "$root/scripts/common.sh" \
        >"$logs/win32" 2>&1 || win32_status=$?
else
    phase "the i686 tests cannot run here ($(tail -n 1 "$route_log")): x86_64 tests only"
fi
win64_status=0
wait "$win64_job" || win64_status=$?

phase "x86_64 tests (status $win64_status)"
cat "$logs/win64"
if [ "$win32_status" != skipped ]; then
    phase "i686 tests (status $win32_status)"
    cat "$logs/win32"
fi
[ "$win64_status" = 0 ] || exit 1
if [ "$win32_status" = skipped ]; then
    version=$(sed -n 's/^project(tessaline VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    bash "$root/tests/release/check_zip.sh" "$build/win32" "$version"
else
    [ "$win32_status" = 0 ] || exit 1
    phase "i686 and x86_64 command output compared"
    if ! diff -r "$build/win32/outputs" "$build/win64/outputs" >/dev/null; then
        diff -r --brief "$build/win32/outputs" "$build/win64/outputs" || true
        echo "the i686 and x86_64 builds' command output differs"
        exit 1
    fi
    count=$(find "$build/win32/outputs" -type f | wc -l)
    echo "$count files equal byte for byte (print, prefab and preview)"
fi
phase "all tests passed"
