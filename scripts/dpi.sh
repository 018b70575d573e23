#!/usr/bin/env bash
# The editor's form at the DPIs its users meet: the editor tests' Dpi group
# runs once in a Wine prefix per DPI (96, 120, 144 and 192), with LogPixels
# set there, so the editor opens at that DPI as it would on such a screen.
# At 144 DPI the test leaves a screenshot of the editor in
# build/dpi/editor-144.bmp. The prefixes are copies of the build's test
# prefix, kept in build/dpi for the next run. `test.sh` does not run this:
# there the same tests lay the form out for each DPI in one prefix.
# Usage: scripts/dpi.sh [win32|win64]   (after the build's tests have run once)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

target=${1:-$(runnable_windows_build)}
prepare_wine "$target"
base=$WINEPREFIX
wine=$(wine_for "$target")
out="$build/dpi"
mkdir -p "$out"
status=0
for dpi in 96 120 144 192; do
    export WINEPREFIX="$out/prefix-$dpi"
    [ -f "$WINEPREFIX/system.reg" ] || cp -a "$base" "$WINEPREFIX"
    # Where Wine's versions have read the DPI from.
    for key in 'HKCU\Control Panel\Desktop' 'HKCU\Software\Wine\Fonts' \
        'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
        "$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    done
    /usr/lib/wine/wineserver -w
    shot=""
    [ "$dpi" = 144 ] && shot="Z:$out/editor-144.bmp"
    echo "== $dpi DPI"
    # A screen large enough for the window at 192 DPI.
    (cd "$build/$target/tests/ui" && TESSALINE_SCREENSHOT="$shot" xvfb-run -a -s "-screen 0 2560x1600x24" \
        "$wine" ./ui_tests.exe --fixtures "$root/tests/fixtures" --gtest_filter='Dpi.*') || status=1
    /usr/lib/wine/wineserver -w
done
[ -f "$out/editor-144.bmp" ] && echo "screenshot at 144 DPI: $out/editor-144.bmp"
exit $status
