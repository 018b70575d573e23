#!/usr/bin/env bash
# Builds the Windows release zip with CPack, checks that it holds both
# programs, README and licence, built for the processor its name promises
# (win32: i686, win64: x86_64) and under 1.5 MB each, and, given a Wine to run
# them with, that each program starts from the unpacked zip and prints the
# release's version.
# Usage: check_zip.sh BUILD_DIR VERSION [WINE]
set -euo pipefail
build=$1
version=$2
wine=${3:-}

cd "$build"
cpack -G ZIP >/dev/null
zip=$(ls tessaline-"$version"-win*.zip)
echo "zip: $zip"
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
expected="LICENSE README.md tessaline-cli.exe tessaline.exe "
if [ "$listing" != "$expected" ]; then
    echo "zip holds: $listing"
    echo "expected:  $expected"
    exit 1
fi

passed=1
failed=0

# The machine field of a Windows program's PE header, as four hex digits.
pe_machine() {  # zip, member
    local header offset
    header=$( (unzip -p "$1" "$2" || true) | od -An -v -tx1 -N 4096 | tr -d ' \n')
    offset=$((16#${header:126:2}${header:124:2}${header:122:2}${header:120:2}))
    [ "${header:offset*2:8}" = 50450000 ] || { echo none; return; }
    echo "${header:offset*2+10:2}${header:offset*2+8:2}"
}
case $zip in
    *-win32.zip) machine=014c ;;
    *-win64.zip) machine=8664 ;;
    *) machine=unknown ;;
esac
for program in tessaline-cli.exe tessaline.exe; do
    found=$(pe_machine "$zip" "$program")
    if [ "$found" = "$machine" ]; then
        passed=$((passed + 1))
    else
        echo "$program in $zip is built for machine $found, expected $machine"
        failed=$((failed + 1))
    fi
done
# Each program stays one static exe under 1.5 MB (each is near 1 MB, the
# editor now holding every operation the command has): a library that drags
# the C++ locale machinery in (std::filesystem, iostreams) more than doubles it.
for program in tessaline-cli.exe tessaline.exe; do
    size=$( (unzip -p "$zip" "$program" || true) | wc -c)
    if [ "$size" -gt 0 ] && [ "$size" -lt 1500000 ]; then
        echo "$program: $size bytes"
        passed=$((passed + 1))
    else
        echo "$program is $size bytes, expected more than 0 and less than 1500000"
        failed=$((failed + 1))
    fi
done
if [ -n "$wine" ]; then
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    unzip -q "$zip" -d "$unpacked"
    for program in tessaline-cli.exe tessaline.exe; do
        out=$(timeout 120 "$wine" "$unpacked/$program" --version 2>/dev/null | tr -d '\r' || true)
        if [ "$out" = "tessaline $version" ]; then
            echo "$program --version: $out"
            passed=$((passed + 1))
        else
            echo "$program --version printed '$out', expected 'tessaline $version'"
            failed=$((failed + 1))
        fi
    done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
