#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# build under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build under Wine in a private X server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${base_packages[@]}" "${test_packages[@]}"

echo "== native build (sanitizers)"
configure_and_build "$build/native" -DTESSALINE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$build/native" && ctest --output-on-failure -j2)

echo "== Windows build, i686 (what users get), and its release zip"
build_windows win32
version=$(sed -n 's/^project(tessaline VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
bash "$root/tests/release/check_zip.sh" "$build/win32" "$version"

target=$(runnable_windows_build)
if [ "$target" = win64 ]; then
    echo "== this machine does not execute 32-bit code: the Windows tests run from the x86_64 build"
    build_windows win64
fi
prepare_wine "$target"
echo "== Windows tests under Wine ($target)"
(cd "$build/$target" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure)
