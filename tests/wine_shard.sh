#!/usr/bin/env bash
# Runs one shard of a Windows test program under Wine, for ctest: the
# editor's tests spend most of their time waiting for windows, dialogs and
# child programs, so their shards run side by side. Each shard gets an X
# server and a Wine prefix of its own (a copy of $WINEPREFIX): focus, the
# foreground window and the dialogs of one never reach another.
# Usage: wine_shard.sh INDEX COUNT WINE PROGRAM [ARGUMENTS...]
set -euo pipefail
index=$1
count=$2
shift 2

if [ "$count" -le 1 ]; then
    exec "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaline-shard.XXXXXX")
xvfb_pid=
cleanup() {
    WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cp -a "${WINEPREFIX:?the prefix to copy}" "$work/prefix"
export WINEPREFIX="$work/prefix"

# -displayfd picks a free display number itself, so shards (and other
# servers on the machine) never race for one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "wine_shard.sh: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset XAUTHORITY

export GTEST_TOTAL_SHARDS=$count GTEST_SHARD_INDEX=$index
"$@"
