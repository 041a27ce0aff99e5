#!/usr/bin/env python3
"""Writes the web page's icons, icon-192.png and icon-512.png, into DIR.

They are the program's icon (dist/make_icon.cpp): the title logo's two bars
and its ball, cut out and set on a black square as a tiny match, read from
source/img/logo.h. The 256-pixel square is the desktop icon pixel for pixel;
512 doubles it, 192 takes the mean of each pixel's share of it.

Usage: tools/make_web_icons.py DIR [--size256]   (--size256 also writes icon-256.png)
"""
import os
import re
import struct
import sys
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE = 256
SCALE = 3
# (x, y, w, h) in the logo, and the top-left corner in the icon: the left
# bar, the ball, the right bar, as dist/make_icon.cpp has them.
PIECES = [(0, 0, 18, 36, 24, 28), (81, 25, 18, 19, 101, 100), (198, 36, 18, 36, 178, 120)]


def logo():
    text = open(os.path.join(TOP, "source", "img", "logo.h"), encoding="utf-8").read()
    width = int(re.search(r"logo_width = (\d+);", text).group(1))
    body = text[text.index("logo_img["):]
    words = [int(w, 16) for w in re.findall(r"0x([0-9A-Fa-f]{4})", body)]
    return width, words


def widen(word):
    r, g, b = word >> 11, (word >> 5) & 0x3F, word & 0x1F
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def icon256():
    width, words = logo()
    pixels = [[(0, 0, 0)] * SIZE for _ in range(SIZE)]
    for x0, y0, w, h, to_x, to_y in PIECES:
        for y in range(h * SCALE):
            for x in range(w * SCALE):
                pixels[to_y + y][to_x + x] = widen(words[(y0 + y // SCALE) * width + x0 + x // SCALE])
    return pixels


def resized(pixels, size):
    """Each output pixel the mean of the source area it covers (sampled 4 x 4)."""
    src = len(pixels)
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    p = pixels[int((y + (sy + 0.5) / 4) * src / size)][int((x + (sx + 0.5) / 4) * src / size)]
                    for c in range(3):
                        acc[c] += p[c]
            row.append(tuple((v + 8) // 16 for v in acc))
        out.append(row)
    return out


def write_png(path, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--size256"):
        sys.exit(__doc__)
    out = sys.argv[1]
    big = icon256()
    write_png(os.path.join(out, "icon-192.png"), resized(big, 192))
    write_png(os.path.join(out, "icon-512.png"), [[p for p in row for _ in range(2)] for row in big for _ in range(2)])
    if len(sys.argv) == 3:
        write_png(os.path.join(out, "icon-256.png"), big)


if __name__ == "__main__":
    main()
