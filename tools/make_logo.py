#!/usr/bin/env python3
"""Writes source/img/logo.h: the title picture, 216 x 72 grey-scale words.

Black field; a white bar in the top-left and another in the bottom-right
corner (the two bars of the game); between them the title TARV on rows 18 to
52, its letters T, R and V in a rounded sans-serif with 6-pixel strokes, and
a square ball standing in the place of the A. The band of rows 56 to 71 left
of the lower bar stays pure black because the menus print a line of text
over it.

Usage: tools/make_logo.py
"""

from asset_common import (BLACK, WHITE, KEY_COLOUR, arc_points, coverage, fail, grey_word,
                          polyline, word_level, write_header)

WIDTH = 216
HIGH = 72

# Solid, pixel-aligned parts: [x0, x1) x [y0, y1).
TOP_BAR = (0, 0, 18, 36)
BOTTOM_BAR = (198, 36, 216, 72)
BALL = (81, 25, 99, 44)

# Letter places: 24 pixels wide, on rows 18 to 52 ([18, 53) as a span).
LETTER_TOP = 18
LETTER_BOTTOM = 53
PLACES = {"T": 48, "R": 114, "V": 147}
PEN = 3.0                 # stroke half-width: 6-pixel strokes

# Rows 56 to 71, x 0 to 197, must stay exactly black.
TEXT_BAND = (0, 56, 198, 72)

# How many different words the picture holds: black, white, the greys of
# the letters' edges and a few near-white words scattered in the letters.
DISTINCT_WORDS = 78

# Intensity from which a word counts as near-white.
NEAR_WHITE = 200

SAMPLES = 8               # supersampling per axis
# The edges are filtered with a tent one pixel in half-width: soft edges
# that shade through many greys. It reaches half a pixel beyond the
# outline, so the outlines keep that far inside their boxes.
FILTER = 1.0
INSET = 0.5
# The edges take their greys from this many steps between black and white;
# the near-white words scattered in the letters make up the rest of the
# picture's words.
EDGE_LEVELS = 88


def letter(ch, x0):
    """Strokes of one letter whose 24 x 35 box starts at x0, LETTER_TOP."""
    top = LETTER_TOP + INSET + PEN      # pen centre on the first row band
    bottom = LETTER_BOTTOM - INSET - PEN
    left = x0 + INSET + PEN
    right = x0 + 24 - INSET - PEN
    mid = (left + right) / 2
    if ch == "T":
        return (polyline([(left, top), (right, top)], PEN) +
                polyline([(mid, top), (mid, bottom)], PEN))
    if ch == "R":
        waist = top + 15.0                       # where the bowl closes
        r = (waist - top) / 2
        bowl_x = right - r                       # centre of the bowl's round side
        bowl = ([(left, top), (bowl_x, top)] +
                arc_points(bowl_x, top + r, r, r, -90, 90, 24) +
                [(left, waist)])
        leg_start = (left + 8.5, waist)
        return (polyline([(left, top), (left, bottom)], PEN) +
                polyline(bowl, PEN) +
                polyline([leg_start, (right, bottom)], PEN))
    if ch == "V":
        return (polyline([(left, top), (mid, bottom)], PEN) +
                polyline([(right, top), (mid, bottom)], PEN))
    raise ValueError(ch)


def near_whites():
    """Grey words just short of white: red equal to blue, green within one
    red step of them."""
    words = []
    for r in range(20, 32):
        for g in range(2 * r - 2, min(2 * r + 2, 63) + 1):
            w = (r << 11) | (g << 5) | r
            if w != WHITE and word_level(w) >= NEAR_WHITE:
                words.append(w)
    return words


def scatter_positions(full, count):
    """Deterministic spread of pixels well inside the letters' white."""
    inner = [i for i in range(len(full))
             if full[i] and all(full[j] for j in (i - 1, i + 1, i - WIDTH, i + WIDTH))]
    if len(inner) < count:
        fail("not enough letter interior for %d scattered words" % count)
    # A fixed linear congruential walk keeps the picture the same on every run.
    state = 12345
    chosen = []
    while len(chosen) < count:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        pick = inner[state % len(inner)]
        if all(abs(pick % WIDTH - c % WIDTH) + abs(pick // WIDTH - c // WIDTH) > 6 for c in chosen):
            chosen.append(pick)
    return chosen


def build():
    shape = []
    for ch, x0 in PLACES.items():
        shape += letter(ch, x0)
    cov = coverage(shape, WIDTH, HIGH, SAMPLES, FILTER)
    img = [grey_word(round(round(c * EDGE_LEVELS) * 255 / EDGE_LEVELS)) for c in cov]

    for x0, y0, x1, y1 in (TOP_BAR, BOTTOM_BAR, BALL):
        for y in range(y0, y1):
            for x in range(x0, x1):
                img[y * WIDTH + x] = WHITE

    used = set(img)
    missing = DISTINCT_WORDS - len(used)
    if missing < 0:
        fail("edges already give %d words, more than %d" % (len(used), DISTINCT_WORDS))
    spare = sorted((w for w in near_whites() if w not in used), key=word_level, reverse=True)
    if len(spare) < missing:
        fail("not enough unused near-white words")
    full = [c == 1.0 for c in cov]
    for pos, word in zip(scatter_positions(full, missing), spare):
        img[pos] = word
    return img, missing


def check(img):
    def at(x, y):
        return img[y * WIDTH + x]
    if len(set(img)) != DISTINCT_WORDS:
        fail("%d distinct words, not %d" % (len(set(img)), DISTINCT_WORDS))
    if KEY_COLOUR in img:
        fail("picture holds the key colour")
    x0, y0, x1, y1 = TEXT_BAND
    if any(at(x, y) != BLACK for y in range(y0, y1) for x in range(x0, x1)):
        fail("text band is not pure black")
    for x0, y0, x1, y1 in (TOP_BAR, BOTTOM_BAR, BALL):
        if any(at(x, y) != WHITE for y in range(y0, y1) for x in range(x0, x1)):
            fail("bar or ball not solid white")
    # Nothing of a letter may leave its place.
    boxes = [TOP_BAR, BOTTOM_BAR, BALL] + [(x, LETTER_TOP, x + 24, LETTER_BOTTOM)
                                           for x in PLACES.values()]
    for y in range(HIGH):
        for x in range(WIDTH):
            if at(x, y) != BLACK and not any(a <= x < c and b <= y < d for a, b, c, d in boxes):
                fail("stray pixel at (%d, %d)" % (x, y))


def main():
    img, scattered = build()
    check(img)
    write_header(
        "source/img/logo.h", "make_logo.py",
        ["inline constexpr int logo_width = %d;" % WIDTH,
         "inline constexpr int logo_high = %d;" % HIGH,
         ""],
        "logo_img", img, 12,
        ["The title picture: 216 x 72 grey-scale RGB565 words, row-major."],
        row_labels=lambda i: "row %d" % (i // WIDTH) if i % WIDTH == 0 else None)
    print("logo.h: %d distinct words, %d of them near-white words scattered in the letters"
          % (len(set(img)), scattered))


if __name__ == "__main__":
    main()
