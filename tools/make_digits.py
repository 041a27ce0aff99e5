#!/usr/bin/env python3
"""Writes source/num/zero.h .. nine.h: the score digits, 17 x 24 words
each, one white sans-serif numeral on black with 3-pixel strokes.

Every numeral but the one spans columns 1 to 15 and all 24 rows; the one
is a stem with a flag at its top standing on a base bar 9 pixels wide.
Edges are anti-aliased with a small fixed set of greys.

Usage: tools/make_digits.py
"""

from asset_common import (BLACK, WHITE, KEY_COLOUR, Box, arc, coverage, fail, grey_word,
                          polyline, write_header)

WIDTH = 17
HIGH = 24
PEN = 1.5                  # stroke half-width: 3-pixel strokes

# Outline of the strokes' centres: ink reaches from x 1.5 to 15.5 and from
# y 0 to 24.
LEFT = 3.0
RIGHT = 14.0
TOP = 1.5
BOTTOM = 22.5
MID_X = (LEFT + RIGHT) / 2

SAMPLES = 8
# Edge greys come from this many steps between black and white, so a digit
# shades through at most LEVELS - 1 greys.
LEVELS = 15
MIN_GREYS = 8
MAX_GREYS = 14

NAMES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]


def shape_of(digit):
    p = PEN
    if digit == 0:
        return arc(MID_X, 12.0, MID_X - LEFT, 12.0 - TOP, 0, 360, p, 72)
    if digit == 1:
        return ([Box(8.0, 0.0, 11.0, 22.0),            # stem
                 Box(5.0, 21.0, 14.0, 24.0)] +         # base bar, 9 wide
                polyline([(9.5, 1.6), (4.6, 5.8)], p))  # flag
    if digit == 2:
        return (arc(MID_X, 7.0, 5.5, 5.5, 165, 392, p, 40) +
                polyline([(MID_X + 5.5 * 0.927, 7.0 + 5.5 * 0.375), (LEFT + 0.2, 21.5)], p) +
                [Box(1.5, 21.0, 15.5, 24.0)])
    if digit == 3:
        return (arc(8.3, 6.3, 5.2, 4.8, 200, 450, p, 40) +
                polyline([(6.0, 11.1), (8.3, 11.1)], p) +
                arc(MID_X, 16.6, 5.5, 5.9, 270, 520, p, 44))
    if digit == 4:
        return (polyline([(11.3, 1.6), (3.0, 16.0)], p) +
                [Box(1.5, 14.5, 15.5, 17.5),          # cross bar
                 Box(10.5, 0.0, 13.5, 24.0)])         # stem
    if digit == 5:
        return ([Box(4.2, 0.0, 15.0, 3.0)] +
                polyline([(5.7, 1.5), (5.0, 10.8)], p) +
                arc(MID_X, 15.5, 5.5, 7.0, 222, 505, p, 48))
    if digit == 6:
        return (arc(MID_X, 16.0, 5.5, 6.5, 0, 360, p, 60) +
                polyline([(LEFT, 16.0), (LEFT, 12.0)], p) +
                arc(9.7, 12.0, 6.7, 10.5, 180, 298, p, 30))
    if digit == 7:
        return ([Box(1.5, 0.0, 15.5, 3.0)] +
                polyline([(14.0, 1.5), (6.3, 22.5)], p))
    if digit == 8:
        return (arc(MID_X, 6.3, 4.8, 4.8, 0, 360, p, 56) +
                arc(MID_X, 16.6, 5.5, 5.9, 0, 360, p, 60))
    if digit == 9:
        return (arc(MID_X, 8.0, 5.5, 6.5, 0, 360, p, 60) +
                polyline([(RIGHT, 8.0), (RIGHT, 12.0)], p) +
                arc(7.3, 12.0, 6.7, 10.5, 0, 118, p, 30))
    raise ValueError(digit)


def render(digit):
    cov = coverage(shape_of(digit), WIDTH, HIGH, SAMPLES)
    step = 255 / LEVELS
    return [grey_word(round(round(c * LEVELS) * step)) for c in cov]


def check(digit, img):
    name = NAMES[digit]
    if KEY_COLOUR in img:
        fail("%s holds the key colour" % name)
    greys = set(img) - {BLACK, WHITE}
    if not MIN_GREYS <= len(greys) <= MAX_GREYS:
        fail("%s shades through %d greys" % (name, len(greys)))
    counts = sorted(((img.count(w), w) for w in set(img)), reverse=True)
    if [w for _, w in counts[:2]] != [BLACK, WHITE]:
        fail("%s: black and white are not the commonest words" % name)
    rows = [y for y in range(HIGH) if any(img[y * WIDTH + x] != BLACK for x in range(WIDTH))]
    cols = [x for x in range(WIDTH) if any(img[y * WIDTH + x] != BLACK for y in range(HIGH))]
    if rows[0] != 0 or rows[-1] != HIGH - 1:
        fail("%s does not fill the height" % name)
    if digit != 1 and not 14 <= cols[-1] - cols[0] + 1 <= 17:
        fail("%s is %d pixels wide" % (name, cols[-1] - cols[0] + 1))
    return len(greys)


def main():
    for digit, name in enumerate(NAMES):
        img = render(digit)
        greys = check(digit, img)
        write_header(
            "source/num/%s.h" % name, "make_digits.py",
            ["inline constexpr int %s_width = %d;" % (name, WIDTH),
             "inline constexpr int %s_high = %d;" % (name, HIGH),
             ""],
            name + "_img", img, WIDTH,
            ["The score digit %d: %d x %d RGB565 words, row-major." % (digit, WIDTH, HIGH)])
        print("%s.h: %d greys" % (name, greys))


if __name__ == "__main__":
    main()
