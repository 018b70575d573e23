#!/usr/bin/env bash
# Installs what is missing, builds and opens the editor (under Wine). Where no
# display is available it says so and writes the default path as a prefab
# map with the command line instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${base_packages[@]}"
target=$(runnable_windows_build)
build_windows "$target"

if [ -z "${DISPLAY:-}" ] || [ ! -f "$build/$target/tessaline.exe" ]; then
    configure_and_build "$build/cli" -DCMAKE_BUILD_TYPE=Release -DTESSALINE_TESTS=OFF -DTESSALINE_BENCH=OFF
    out="$root/tessaline-default.map"
    if [ -z "${DISPLAY:-}" ]; then
        echo "No display available (DISPLAY is not set): the editor cannot open here."
    else
        echo "The editor is not built yet."
    fi
    echo "Writing the default path as a prefab map instead: $out"
    "$build/cli/tessaline" prefab "$out" --force
    exit 0
fi

prepare_wine "$target"
echo "== opening the editor"
exec "$(wine_for "$target")" "$build/$target/tessaline.exe"
