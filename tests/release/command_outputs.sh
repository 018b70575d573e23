#!/usr/bin/env bash
# Writes what the Windows command prints (`print`) and saves (`prefab`,
# `preview`) for a small table of settings into OUT_DIR, one file per row and
# command. scripts/test.sh runs it for the i686 and the x86_64 build and wants
# the two folders equal byte for byte: the arithmetic must not depend on the
# processor the zip was built for. It does not compare anything itself.
# Usage: command_outputs.sh CLI_EXE WINE OUT_DIR
set -euo pipefail
cli=$1
wine=$2
out=$3

# name|settings. Extreme corners push the generator's doubles far from the
# defaults; odd and minimal node counts change every loop and approach.
rows=(
    "defaults|"
    "wide|--x1 -1000 --y1 2000 --x2 3000 --y2 -500 --nodes-circle 12"
    "extremes|--x1 2147483647 --y1 -2147483648 --x2 -2147483648 --y2 2147483647 --zmax 2147483647 --zoffset 2147483647"
    "fewest|--nodes-approach 3 --nodes-circle 2 --xradius-expand 12345 --yradius-expand -7 --delay-circle 0"
    "many|--x1 7 --y1 -13 --x2 -5 --y2 11 --nodes-approach 41 --nodes-circle 97 --airspeed-circle 1 --accel-crash 999"
)
sizes=(884x612 884x612 1920x1080 333x777 2x2)

rm -rf "$out"
mkdir -p "$out"
cd "$out"

# One row's three commands. Rows run side by side: each start of a program
# under Wine (under qemu, for the i686 build) costs seconds of waiting.
run_row() {  # index, row
    local name=${2%%|*} settings command args file
    read -ra settings <<<"${2#*|}"
    for command in print prefab preview; do
        case $command in
            print) args=(print "${settings[@]}") ;;
            prefab) args=(prefab "$name.map" "${settings[@]}") ;;
            preview) args=(preview "$name.svg" "${settings[@]}" --size "${sizes[$1]}") ;;
        esac
        if ! "$wine" "$cli" "${args[@]}" >"$name.$command.out" 2>"$name.$command.err"; then
            echo "$name: tessaline ${args[*]} failed:"
            cat "$name.$command.err"
            return 1
        fi
        rm "$name.$command.err"
    done
    # Equal empty files would compare equal too.
    for file in "$name.print.out" "$name.map" "$name.svg"; do
        [ -s "$file" ] || { echo "$name: tessaline wrote nothing to $file"; return 1; }
    done
}

jobs=()
for i in "${!rows[@]}"; do
    run_row "$i" "${rows[$i]}" &
    jobs+=($!)
done
failed=0
for job in "${jobs[@]}"; do
    wait "$job" || failed=1
done
exit $failed
