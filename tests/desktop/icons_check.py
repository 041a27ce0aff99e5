#!/usr/bin/env python3
"""The web page's icons are the program's: tools/make_web_icons.py draws, at
256 pixels, exactly the pixels of the icon dist/make_icon.cpp makes for the
desktop, and its 192 and 512 icons are that picture resized.

Usage: icons_check.py TOP DESKTOP_ICON.png WORKDIR
"""
import os
import struct
import subprocess
import sys
import zlib


def read_png(path):
    """An 8-bit RGB or RGBA PNG as rows of (r, g, b) tuples."""
    data = open(path, "rb").read()
    at, idat = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise SystemExit("%s: not 8-bit RGB or RGBA" % path)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        prev = line
    return rows


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    top, desktop, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(top, "tools", "make_web_icons.py"), work, "--size256"], check=True)
    want = read_png(desktop)
    got = read_png(os.path.join(work, "icon-256.png"))
    if got != want:
        diffs = [(x, y) for y in range(len(want)) for x in range(len(want[0])) if got[y][x] != want[y][x]]
        raise SystemExit("FAIL: icon-256.png differs from %s at %d pixels, first %s" % (desktop, len(diffs), diffs[0]))
    big = read_png(os.path.join(work, "icon-512.png"))
    if len(big) != 512 or any(big[y][x] != want[y // 2][x // 2] for y in range(0, 512, 3) for x in range(0, 512, 3)):
        raise SystemExit("FAIL: icon-512.png is not the icon doubled")
    small = read_png(os.path.join(work, "icon-192.png"))
    if len(small) != 192 or len(small[0]) != 192:
        raise SystemExit("FAIL: icon-192.png is not 192 pixels square")
    # The ball's middle stays white, the corners black.
    if small[0][0] != (0, 0, 0) or small[82][82] != (255, 255, 255):
        raise SystemExit("FAIL: icon-192.png lost the picture: %s %s" % (small[0][0], small[82][82]))
    print("web icons: the desktop icon's pixels, doubled and resized")
    print("icons: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
