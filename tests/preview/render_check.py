#!/usr/bin/env python3
# Renders the command's SVG preview in headless Chromium and checks in the
# screenshot that the red frame lies exactly where the SVG's numbers put it:
# FrameRect's one-pixel border on columns left and right - 1, rows top and
# bottom - 1, with nothing red just outside. Registered with ctest only
# where chromium is installed. Usage: render_check.py TESSALINE CHROMIUM
import os
import re
import subprocess
import sys
import tempfile
import zlib

# (name, width, height, extra settings): the default window and an asymmetric one.
CASES = [
    ("default", 884, 612, []),
    ("wide", 1000, 500, ["--x1", "-3000", "--x2", "500", "--y1", "200", "--y2", "-900"]),
]


def read_png(path):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG into (width, height, rows of pixels)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG (depth %d, colour %d, interlace %d)" % (depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        previous = line
    return width, height, rows


def is_red(p):
    return p[0] >= 200 and p[1] <= 60 and p[2] <= 60


def check(name, tessaline, chromium, width, height, settings, work):
    svg = os.path.join(work, name + ".svg")
    png = os.path.join(work, name + ".png")
    subprocess.run([tessaline, "preview", svg, "--size", "%dx%d" % (width, height)] + settings, check=True)
    text = open(svg).read()
    m = re.search(r'<rect class="frame" x="(-?\d+)" y="(-?\d+)" width="(\d+)" height="(\d+)"/>', text)
    if not m:
        return ["%s: no frame in the SVG" % name]
    left, top, w, h = map(int, m.groups())
    right, bottom = left + w, top + h
    profile = os.path.join(work, name + "-profile")
    os.mkdir(profile)
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--force-device-scale-factor=1", "--hide-scrollbars", "--user-data-dir=" + profile,
                    "--screenshot=" + png, "--window-size=%d,%d" % (width, height), "file://" + svg],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    pw, ph, px = read_png(png)
    errors = []
    if (pw, ph) != (width, height):
        return ["%s: screenshot is %dx%d, not %dx%d" % (name, pw, ph, width, height)]
    # Sample every side away from the corners and the circles that sit on them.
    for t in range(12, min(w, h) - 12, 7):
        samples = [
            ("left", left, top + t, left - 1, top + t),
            ("right", right - 1, top + t, right, top + t),
            ("top", left + t, top, left + t, top - 1),
            ("bottom", left + t, bottom - 1, left + t, bottom),
        ]
        for side, x, y, ox, oy in samples:
            if not is_red(px[y][x]):
                errors.append("%s: %s side pixel (%d, %d) is %s, not red" % (name, side, x, y, px[y][x]))
            if 0 <= ox < pw and 0 <= oy < ph and is_red(px[oy][ox]):
                errors.append("%s: pixel (%d, %d) outside the %s side is red" % (name, ox, oy, side))
    # Just inside the border nothing is red either.
    for x, y in ((left + 1, top + h // 3), (right - 2, top + h // 3), (left + w // 3, top + 1),
                 (left + w // 3, bottom - 2)):
        if is_red(px[y][x]):
            errors.append("%s: pixel (%d, %d) inside the frame is red" % (name, x, y))
    return errors


def main():
    tessaline, chromium = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="tessaline-render-") as work:
        errors = []
        for name, width, height, settings in CASES:
            errors += check(name, tessaline, chromium, width, height, settings, work)
    for e in errors[:20]:
        print(e)
    print("%d passed, %d failed" % (len(CASES) - len({e.split(":")[0] for e in errors}),
                                     len({e.split(":")[0] for e in errors})))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
