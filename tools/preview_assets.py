#!/usr/bin/env python3
"""Writes PNG pictures of the committed asset headers, enlarged, for a look
by eye: the font sheet, the logo (alone and as the title menu places it,
with the version line printed over its lower band) and the ten digits.

Usage: tools/preview_assets.py [OUT-DIR]     (default /tmp/tarv-assets)
"""

import os
import re
import struct
import sys
import zlib

from asset_common import REPO, fail

GRID = (0x40, 0x80, 0xFF)     # blue lines between cells; not a word of any asset


def read_header(path, array):
    full = os.path.join(REPO, path)
    try:
        text = open(full).read()
    except OSError as e:
        fail("cannot read %s: %s" % (full, e.strerror))
    m = re.search(r"%s\[\d+\] = \{(.*?)\};" % re.escape(array), text, re.S)
    if not m:
        fail("no array %s in %s" % (array, path))
    body = re.sub(r"//[^\n]*", "", m.group(1))
    return [int(w, 16) for w in re.findall(r"0x[0-9A-Fa-f]{4}", body)]


def rgb(word):
    r = (word >> 11) & 31
    g = (word >> 5) & 63
    b = word & 31
    return ((r * 255 + 15) // 31, (g * 255 + 31) // 63, (b * 255 + 15) // 31)


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0)):
        self.width, self.height = width, height
        self.px = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def picture(self, x0, y0, words, width, height, scale=1):
        for y in range(height):
            for x in range(width):
                c = rgb(words[y * width + x])
                for dy in range(scale):
                    for dx in range(scale):
                        self.put(x0 + x * scale + dx, y0 + y * scale + dy, c)

    def text(self, x0, y0, text, font, fg, bg, scale=1):
        for i, ch in enumerate(text.encode("cp437")):
            base = (ch - 1) * 144
            for k in range(144):
                colour = fg if font[base + k] != 0xFFFF else bg
                x = x0 + (i * 9 + k % 9) * scale
                y = y0 + (k // 9) * scale
                for dy in range(scale):
                    for dx in range(scale):
                        self.put(x + dx, y + dy, colour)

    def save(self, path):
        raw = b"".join(b"\0" + bytes(v for c in row for v in c) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        png = (b"\x89PNG\r\n\x1a\n" +
               chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)
        print(path)


def font_sheet(font, out):
    scale = 3
    cw, ch = 9 * scale + 1, 16 * scale + 1
    c = Canvas(16 * cw + 1, 16 * ch + 1, GRID)
    for cell in range(256):
        words = font[cell * 144:(cell + 1) * 144]
        c.picture(1 + (cell % 16) * cw, 1 + (cell // 16) * ch, words, 9, 16, scale)
    c.save(os.path.join(out, "font_sheet.png"))


def logo(img, font, out):
    c = Canvas(216 * 4, 72 * 4)
    c.picture(0, 0, img, 216, 72, 4)
    c.save(os.path.join(out, "logo_x4.png"))
    # As the title menu draws it: logo at (212, 50), the version line at (248, 110).
    # Screen rows 30 to 149, twice enlarged.
    s = 2
    c = Canvas(640 * s, 120 * s)
    c.picture(212 * s, (50 - 30) * s, img, 216, 72, s)
    c.text(248 * s, (110 - 30) * s, "Wii Version 1.1", font, (255, 255, 255), (0, 0, 0), s)
    c.save(os.path.join(out, "logo_on_title.png"))


def digits(out):
    names = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
    scale = 8
    c = Canvas(10 * (17 * scale + 4) + 4, 24 * scale + 8, GRID)
    for i, name in enumerate(names):
        img = read_header("source/num/%s.h" % name, name + "_img")
        c.picture(4 + i * (17 * scale + 4), 4, img, 17, 24, scale)
    c.save(os.path.join(out, "digits_x8.png"))
    # At their real size beside the score line, twice enlarged.
    c = Canvas(17 * 10 * 2 + 40, 24 * 2 + 8)
    for i, name in enumerate(names):
        img = read_header("source/num/%s.h" % name, name + "_img")
        c.picture(4 + i * 38, 4, img, 17, 24, 2)
    c.save(os.path.join(out, "digits_x2.png"))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/tarv-assets"
    os.makedirs(out, exist_ok=True)
    font = read_header("source/fonts/font5.h", "font5")
    font_sheet(font, out)
    logo(read_header("source/img/logo.h", "logo_img"), font, out)
    if os.path.exists(os.path.join(REPO, "source/num/zero.h")):
        digits(out)


if __name__ == "__main__":
    main()
