#!/usr/bin/env python3
"""Writes source/fonts/font5.h: the game's only font, 256 cells of 9 x 16
words in code page 437 order.

The glyphs are the 8 x 16 VGA text font that Debian's seabios package
carries inside its VGA BIOS images (/usr/share/seabios/vgabios*.bin). That
font is in the public domain (see /usr/share/doc/seabios/copyright, the
entry for vgasrc/vgafonts.c). The table is found by its contents, not by a
fixed offset, so a rebuilt BIOS image still works.

Usage: tools/make_font.py [BIOS-IMAGE]
"""

import glob
import os
import sys

from asset_common import write_header, fail

CELL_W = 9
CELL_H = 16
GLYPH_BYTES = 16          # one byte per row, bit 7 = leftmost column
TABLE_BYTES = 256 * GLYPH_BYTES
CELLS = 256
PAPER = 0xFFFF
INK = 0x0000

# Code page 437 line-drawing range: the ninth column repeats the eighth so
# that box characters join their neighbours, as on the PC's text screen.
LINE_DRAWING = range(192, 224)

SEARCH = ["/usr/share/seabios/vgabios.bin"] + sorted(glob.glob("/usr/share/seabios/vgabios*.bin"))

# The capital A of a VGA font: blank rows 0-1 and 12-15, ink on rows 2-11.
A_INK_ROWS = range(2, 12)


def glyph(table, code):
    return table[code * GLYPH_BYTES:(code + 1) * GLYPH_BYTES]


def looks_like_font(table):
    """True when the 4096 bytes read as an 8 x 16 code page 437 font."""
    if glyph(table, 0) != bytes(16) or glyph(table, 32) != bytes(16):
        return False
    if glyph(table, 219) != b"\xff" * 16:                       # full block
        return False
    if glyph(table, 220) != bytes(7) + b"\xff" * 9:             # lower half block
        return False
    if glyph(table, 223) != b"\xff" * 7 + bytes(9):             # upper half block
        return False
    if glyph(table, 221) != b"\xf0" * 16 or glyph(table, 222) != b"\x0f" * 16:
        return False
    a = glyph(table, ord("A"))
    return all((a[r] != 0) == (r in A_INK_ROWS) for r in range(16))


def find_table(data):
    found = [off for off in range(len(data) - TABLE_BYTES + 1)
             if data[off + 219 * 16] == 0xFF and looks_like_font(data[off:off + TABLE_BYTES])]
    return found


def load(paths):
    tried = []
    for path in paths:
        if not os.path.isfile(path):
            tried.append(path + " (missing)")
            continue
        with open(path, "rb") as f:
            data = f.read()
        found = find_table(data)
        if len(found) == 1:
            return path, found[0], data[found[0]:found[0] + TABLE_BYTES]
        tried.append("%s (%d candidate tables)" % (path, len(found)))
    if all(t.endswith("(missing)") for t in tried):
        fail("VGA BIOS image not found (%s); install the Debian package 'seabios' or pass "
             "the image's path" % ", ".join(sorted(set(paths))))
    fail("no single 8x16 code page 437 font table found in: " + "; ".join(tried))


def cells_from(table):
    words = []
    for cell in range(CELLS):
        code = cell + 1               # cell k holds code k + 1
        rows = glyph(table, code) if code < 256 else b"\xff" * 16
        for bits in rows:
            row = [INK if bits & (0x80 >> col) else PAPER for col in range(8)]
            row.append(row[7] if code in LINE_DRAWING or code == 256 else PAPER)
            words.extend(row)
    return words


def check(words):
    def cell(code):
        k = (code - 1) * CELL_W * CELL_H
        return words[k:k + CELL_W * CELL_H]
    if set(words) != {PAPER, INK}:
        fail("font holds words other than paper and ink")
    for code in (32, 255):
        if set(cell(code)) != {PAPER}:
            fail("code %d is not all paper" % code)
    for code in (219, 256):
        if set(cell(code)) != {INK}:
            fail("code %d is not all ink" % code)


def main():
    paths = sys.argv[1:] or SEARCH
    path, offset, table = load(paths)
    words = cells_from(table)
    check(words)
    real = os.path.realpath(path)
    comment = [
        "The 8 x 16 VGA text font (public domain) taken from the Debian package",
        "seabios, %s, table at byte 0x%X," % (os.path.basename(real), offset),
        "set into 9 x 16 cells. Cell k holds character code k + 1 (code page 437);",
        "0xFFFF is paper, 0x0000 is ink. See source/fonts/README.md.",
    ]
    write_header(
        "source/fonts/font5.h", "make_font.py",
        ["inline constexpr int font5_char_width = %d;" % CELL_W,
         "inline constexpr int font5_char_high = %d;" % CELL_H,
         ""],
        "font5", words, CELL_W, comment,
        row_labels=lambda i: ("code %d" % (i // (CELL_W * CELL_H) + 1)
                              if i % (CELL_W * CELL_H) == 0 else None))
    print("font5.h from %s at 0x%X" % (real, offset))


if __name__ == "__main__":
    main()
