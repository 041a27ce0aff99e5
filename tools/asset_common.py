"""Shared pieces of the asset generators: grey words, a small shape
rasteriser with supersampled anti-aliasing, and the header writer.

Standard library only, so the generators run on any python3.
"""

import math
import os
import sys

BLACK = 0x0000
WHITE = 0xFFFF

# Pictures must never contain the drawing kit's key colour, or those pixels
# would be skipped when drawn.
KEY_COLOUR = 0xF01E

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def grey_word(level):
    """RGB565 word of the grey of intensity level (0..255), each channel
    rounded to its own depth."""
    if not 0 <= level <= 255:
        raise ValueError("grey level %r out of 0..255" % level)
    r = (level * 31 + 127) // 255
    g = (level * 63 + 127) // 255
    return (r << 11) | (g << 5) | r


def word_level(word):
    """Rough 0..255 intensity of an RGB565 word (mean of its channels)."""
    r = (word >> 11) & 31
    g = (word >> 5) & 63
    b = word & 31
    return (r * 255 / 31 + g * 255 / 63 + b * 255 / 31) / 3


# ---- shapes ---------------------------------------------------------------
#
# A shape is a list of primitives; a point is inside the shape when it is
# inside any primitive. Coordinates are continuous: pixel (x, y) is the unit
# square [x, x + 1) x [y, y + 1).


class Box:
    """Axis-aligned rectangle [x0, x1) x [y0, y1)."""

    def __init__(self, x0, y0, x1, y1):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.bounds = (x0, y0, x1, y1)

    def inside(self, x, y):
        return self.x0 <= x < self.x1 and self.y0 <= y < self.y1


class Stroke:
    """Segment from a to b drawn with a round pen of the given radius."""

    def __init__(self, a, b, radius):
        self.ax, self.ay = a
        self.bx, self.by = b
        self.r2 = radius * radius
        self.dx = self.bx - self.ax
        self.dy = self.by - self.ay
        self.len2 = self.dx * self.dx + self.dy * self.dy
        self.bounds = (min(self.ax, self.bx) - radius, min(self.ay, self.by) - radius,
                       max(self.ax, self.bx) + radius, max(self.ay, self.by) + radius)

    def inside(self, x, y):
        px, py = x - self.ax, y - self.ay
        t = 0.0
        if self.len2 > 0:
            t = (px * self.dx + py * self.dy) / self.len2
            t = 0.0 if t < 0 else 1.0 if t > 1 else t
        ex, ey = px - t * self.dx, py - t * self.dy
        return ex * ex + ey * ey <= self.r2


class Polygon:
    """Convex or concave polygon, even-odd rule."""

    def __init__(self, points):
        self.points = list(points)
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        self.bounds = (min(xs), min(ys), max(xs), max(ys))

    def inside(self, x, y):
        inside = False
        pts = self.points
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y):
                if x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    inside = not inside
            j = i
        return inside


def polyline(points, radius):
    """Round-pen strokes along consecutive points."""
    return [Stroke(points[i], points[i + 1], radius) for i in range(len(points) - 1)]


def arc_points(cx, cy, rx, ry, start_deg, end_deg, steps=None):
    """Points along an ellipse arc; angles in degrees, 0 pointing right and
    90 pointing down (screen y grows downwards)."""
    if steps is None:
        steps = max(4, int(abs(end_deg - start_deg) / 6))
    pts = []
    for i in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def arc(cx, cy, rx, ry, start_deg, end_deg, radius, steps=None):
    return polyline(arc_points(cx, cy, rx, ry, start_deg, end_deg, steps), radius)


def sample_grid(shape, width, height, samples):
    """Inside/outside of the shape at samples x samples points per pixel, as
    rows of 0/1 over the whole picture."""
    n = samples
    grid = [bytearray(width * n) for _ in range(height * n)]
    for sy in range(height * n):
        fy = (sy + 0.5) / n
        row_prims = [p for p in shape if p.bounds[1] <= fy <= p.bounds[3]]
        if not row_prims:
            continue
        x_lo = max(0, int(min(p.bounds[0] for p in row_prims) * n))
        x_hi = min(width * n, int(max(p.bounds[2] for p in row_prims) * n) + 1)
        row = grid[sy]
        for sx in range(x_lo, x_hi):
            fx = (sx + 0.5) / n
            for p in row_prims:
                if p.bounds[0] <= fx <= p.bounds[2] and p.inside(fx, fy):
                    row[sx] = 1
                    break
    return grid


def coverage(shape, width, height, samples=8, radius=0.5):
    """Share of each pixel covered by the shape, 0.0 to 1.0, row-major.

    radius 0.5 weighs the samples inside the pixel alike (a box filter);
    a larger radius weighs the samples around the pixel's centre with a tent
    of that half-width, which softens edges and spreads them over more
    grey levels."""
    n = samples
    grid = sample_grid(shape, width, height, n)
    half = int(round(radius * n))
    # Whole-number weights keep the sums exact, so full pixels come out as
    # exactly 1.0.
    if radius == 0.5:
        weights = [1] * n
    else:
        weights = [2 * half - abs(2 * i + 1) for i in range(-half, half)]
    span = len(weights)
    total = sum(weights) ** 2
    # Separable filter: along each sample row first, then down the columns.
    across = []
    for sy in range(height * n):
        row = grid[sy]
        out = [0] * width
        if any(row):
            for x in range(width):
                first = x * n + n // 2 - span // 2
                acc = 0
                for i in range(span):
                    sx = first + i
                    if 0 <= sx < width * n and row[sx]:
                        acc += weights[i]
                out[x] = acc
        across.append(out)
    result = [0.0] * (width * height)
    for y in range(height):
        first = y * n + n // 2 - span // 2
        for x in range(width):
            acc = 0
            for j in range(span):
                sy = first + j
                if 0 <= sy < height * n:
                    acc += weights[j] * across[sy][x]
            result[y * width + x] = acc / total
    return result


# ---- output ---------------------------------------------------------------


def write_header(path, generator, lines_before, array_name, words, per_line, comment=None,
                 row_labels=None):
    """Writes a header declaring the constants in lines_before and the array."""
    text = []
    text.append("// Generated by tools/%s; edit the generator, not this file." % generator)
    if comment:
        for line in comment:
            text.append("// " + line if line else "//")
    text.append("#pragma once")
    text.append("")
    text.append('#include "console/types.h"')
    text.append("")
    text.extend(lines_before)
    text.append("inline constexpr u16 %s[%d] = {" % (array_name, len(words)))
    for i in range(0, len(words), per_line):
        chunk = ", ".join("0x%04X" % w for w in words[i:i + per_line])
        label = ""
        if row_labels is not None:
            lab = row_labels(i)
            if lab:
                label = "  // " + lab
        text.append("    " + chunk + "," + label)
    text.append("};")
    text.append("")
    full = os.path.join(REPO, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write("\n".join(text))
    return full


def fail(message):
    sys.stderr.write(os.path.basename(sys.argv[0]) + ": " + message + "\n")
    sys.exit(1)
