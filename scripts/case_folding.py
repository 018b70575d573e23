#!/usr/bin/env python3
# Writes io/case_folding_table.h, the simple case folding that file names are
# matched by, from the Unicode Character Database's CaseFolding.txt (Debian's
# unicode-data package puts it in /usr/share/unicode): the mappings of status
# C and S, one code point to one, packed into runs of code points that move
# by the same distance, each next to the last (A-Z) or every second one (the
# upper and lower letters taking turns, as in Latin Extended-A).
#
#     python3 scripts/case_folding.py [CaseFolding.txt] > io/case_folding_table.h
import sys


def read_mappings(path):
    mappings = {}
    header = []
    with open(path, encoding="utf-8") as data:
        for line in data:
            if not mappings and line.startswith("#") and len(header) < 5:
                header.append(line[1:].strip())
            fields = [f.strip() for f in line.split("#", 1)[0].split(";")]
            if len(fields) < 3 or fields[1] not in ("C", "S"):
                continue
            mappings[int(fields[0], 16)] = int(fields[2], 16)
    return mappings, header


def runs_of(mappings):
    codes = sorted(mappings)
    runs = []
    i = 0
    while i < len(codes):
        first = codes[i]
        delta = mappings[first] - first
        stride = 1
        j = i + 1
        if j < len(codes) and codes[j] - first in (1, 2) and mappings[codes[j]] - codes[j] == delta:
            stride = codes[j] - first
            while j < len(codes) and codes[j] - codes[j - 1] == stride and mappings[codes[j]] - codes[j] == delta:
                j += 1
        runs.append((first, codes[j - 1], delta, stride))
        i = j
    return runs


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/CaseFolding.txt"
    mappings, header = read_mappings(path)
    runs = runs_of(mappings)
    # Every mapping comes back out of the runs, and nothing else does.
    unpacked = {}
    for first, last, delta, stride in runs:
        for c in range(first, last + 1, stride):
            unpacked[c] = c + delta
    assert unpacked == mappings
    out = sys.stdout
    out.write("// Simple case folding (statuses C and S), written by scripts/case_folding.py\n")
    out.write("// from the Unicode Character Database; not to be edited by hand. Its source:\n")
    for line in header:
        out.write("//   %s\n" % line if line else "//\n")
    out.write("// %d code points in %d runs: first, last, the distance each moves, and the\n" %
              (len(mappings), len(runs)))
    out.write("// step between the code points of the run. Sorted by first; no two overlap.\n")
    out.write("#pragma once\n\n")
    out.write("static const fold_run fold_runs[] = {\n")
    for first, last, delta, stride in runs:
        out.write("    {0x%04x, 0x%04x, %d, %d},\n" % (first, last, delta, stride))
    out.write("};\n")


main()
