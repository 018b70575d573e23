#!/usr/bin/env bash
# Builds the Windows release zip with CPack, checks that it holds both
# programs, README and licence, and, given a Wine to run them with, that
# each program starts from the unpacked zip and prints the release's version.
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
