#!/usr/bin/env python3
"""Draws the launcher's images from shapes and gradients: the program icon (ICO), the home
banner, the small and large logos and the nine class icons (8-bit RGBA PNG).

The theme is an abstract dusk over layered ridges. Everything is computed from fixed numbers
(stars come from a seeded linear congruential generator, never from `random`), no metadata
chunk carries a time, and zlib runs at a fixed level, so every run writes the same bytes.

Usage: make_artwork.py <output folder>
"""
import math
import struct
import sys
import zlib
from pathlib import Path

# ---------------------------------------------------------------------------------------------
# A small anti-aliased rasteriser: premultiplied float RGBA, shapes given as signed distances
# (negative inside, in pixels), coverage = clamp(0.5 - distance).


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [0.0] * (width * height * 4)

    def paint(self, distance, colour, box=None):
        """Composites colour(x, y) -> (r, g, b, a) in 0..1 over the pixels inside the shape."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        px, w = self.px, self.w
        for y in range(y0, y1):
            fy = y + 0.5
            for x in range(x0, x1):
                fx = x + 0.5
                cover = 0.5 - distance(fx, fy)
                if cover <= 0.0:
                    continue
                if cover > 1.0:
                    cover = 1.0
                r, g, b, a = colour(fx, fy)
                a *= cover
                if a <= 0.0:
                    continue
                i = (y * w + x) * 4
                keep = 1.0 - a
                px[i] = r * a + px[i] * keep
                px[i + 1] = g * a + px[i + 1] * keep
                px[i + 2] = b * a + px[i + 2] * keep
                px[i + 3] = a + px[i + 3] * keep

    def paint_rows(self, colour_of_row, y0, y1):
        """Fast path of paint for a full-width shape whose colour depends on y only."""
        px, w = self.px, self.w
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            r, g, b, a = colour_of_row(y + 0.5)
            keep = 1.0 - a
            for i in range(y * w * 4, (y + 1) * w * 4, 4):
                px[i] = r * a + px[i] * keep
                px[i + 1] = g * a + px[i + 1] * keep
                px[i + 2] = b * a + px[i + 2] * keep
                px[i + 3] = a + px[i + 3] * keep

    def paint_below(self, curve, colour):
        """Fast path of paint(below(curve), solid opaque colour) over the full canvas."""
        r, g, b, _ = colour
        px, w = self.px, self.w
        edges = [curve(x + 0.5) for x in range(w)]
        for y in range(max(0, int(min(edges) - 0.5)), self.h):
            fy = y + 1.0  # 0.5 - (edge - (y + 0.5)) = y + 1 - edge
            for x in range(w):
                cover = fy - edges[x]
                if cover <= 0.0:
                    continue
                i = (y * w + x) * 4
                if cover >= 1.0:
                    px[i], px[i + 1], px[i + 2], px[i + 3] = r, g, b, 1.0
                else:
                    keep = 1.0 - cover
                    px[i] = r * cover + px[i] * keep
                    px[i + 1] = g * cover + px[i + 1] * keep
                    px[i + 2] = b * cover + px[i + 2] * keep
                    px[i + 3] = cover + px[i + 3] * keep

    def rgba_bytes(self):
        out = bytearray(self.w * self.h * 4)
        px = self.px
        for i in range(0, len(px), 4):
            a = px[i + 3]
            if a <= 0.0:
                continue
            for c in range(3):
                out[i + c] = max(0, min(255, int(px[i + c] / a * 255.0 + 0.5)))
            out[i + 3] = max(0, min(255, int(a * 255.0 + 0.5)))
        return bytes(out)


def hexcolour(text, alpha=1.0):
    v = int(text.lstrip("#"), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, alpha)


def mix(c0, c1, t):
    t = 0.0 if t < 0.0 else 1.0 if t > 1.0 else t
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def ramp(stops, t):
    """Colour at t along [(position, colour), ...] sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0))
    return stops[-1][1]


def solid(c):
    return lambda x, y: c


def vertical(stops, top, bottom):
    return lambda x, y: ramp(stops, (y - top) / (bottom - top))


# Signed distances -----------------------------------------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return d


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def polygon(points):
    """Exact distance to a closed polygon (even-odd inside)."""
    edges = list(zip(points, points[1:] + points[:1]))

    def d(x, y):
        best, inside = float("inf"), False
        for (ax, ay), (bx, by) in edges:
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / (by - ay):
                inside = not inside
        return -best if inside else best
    return d


def segment(ax, ay, bx, by, width):
    ex, ey = bx - ax, by - ay

    def d(x, y):
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        return math.hypot(wx - ex * t, wy - ey * t) - width / 2
    return d


def below(curve):
    """The region below y = curve(x) (vertical distance, good enough for gentle ridges)."""
    return lambda x, y: curve(x) - y


def ridge(base, waves):
    """A skyline: base height minus a sum of sines (amplitude, period, phase), in pixels."""
    return lambda x: base - sum(a * math.sin(x / p + ph) for a, p, ph in waves)


class Lcg:
    """Deterministic numbers for star fields (same sequence on every platform)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0


# ---------------------------------------------------------------------------------------------
# Palette: dusk from deep indigo to a low ember glow.

NIGHT = hexcolour("#101733")
INDIGO = hexcolour("#28265e")
VIOLET = hexcolour("#5b3478")
ROSE = hexcolour("#b5527a")
EMBER = hexcolour("#f08f5c")
GOLD = hexcolour("#ffd08a")
PALE = hexcolour("#fff3dc")
RIDGE_FAR = hexcolour("#3c2f63")
RIDGE_MID = hexcolour("#251f45")
RIDGE_NEAR = hexcolour("#141329")
SKY = [(0.0, NIGHT), (0.35, INDIGO), (0.62, VIOLET), (0.82, ROSE), (1.0, EMBER)]


def dusk_scene(c, x0, y0, x1, y1, clip=None, stars=0, seed=1):
    """Sky, a setting sun with its glow, a crescent, and three ridges, inside clip (None: the
    whole canvas, drawn through the row and column fast paths)."""
    w, h = x1 - x0, y1 - y0
    horizon = y0 + h * 0.72
    whole = clip is None
    if whole:
        c.paint_rows(lambda y: ramp(SKY, (y - y0) / (horizon - y0)), 0, c.h)
        clip = lambda x, y: -1.0  # noqa: E731
    else:
        c.paint(clip, vertical(SKY, y0, horizon), (x0, y0, x1, y1))
    sun_x, sun_r = x0 + w * 0.62, h * 0.16
    glow = h * 0.55

    def glow_colour(x, y):
        t = 1.0 - math.hypot(x - sun_x, y - horizon) / glow
        return (GOLD[0], GOLD[1], GOLD[2], 0.55 * t * t) if t > 0 else (0, 0, 0, 0)
    c.paint(intersect(clip, circle(sun_x, horizon, glow)), glow_colour,
            (sun_x - glow, horizon - glow, sun_x + glow, horizon + glow))
    c.paint(intersect(clip, circle(sun_x, horizon, sun_r)),
            vertical([(0.0, PALE), (1.0, GOLD)], horizon - sun_r, horizon),
            (sun_x - sun_r - 1, horizon - sun_r - 1, sun_x + sun_r + 1, horizon + 1))
    rng = Lcg(seed)
    for _ in range(stars):
        sx, sy = x0 + rng.next() * w, y0 + rng.next() * h * 0.5
        r, a = 0.5 + rng.next() * max(0.6, h / 400), 0.35 + rng.next() * 0.6
        c.paint(intersect(clip, circle(sx, sy, r)), solid(PALE[:3] + (a,)),
                (sx - r - 1, sy - r - 1, sx + r + 1, sy + r + 1))
    moon_x, moon_y, moon_r = x0 + w * 0.24, y0 + h * 0.24, h * 0.11
    c.paint(intersect(clip, subtract(circle(moon_x, moon_y, moon_r),
                                     circle(moon_x + moon_r * 0.45, moon_y - moon_r * 0.2,
                                            moon_r * 0.9))),
            solid(PALE), (moon_x - moon_r - 1, moon_y - moon_r - 1,
                          moon_x + moon_r + 1, moon_y + moon_r + 1))
    for base, waves, colour in (
            (0.70, [(0.07, 0.11, 0.3), (0.03, 0.043, 1.7)], RIDGE_FAR),
            (0.80, [(0.08, 0.16, 2.1), (0.025, 0.05, 0.4)], RIDGE_MID),
            (0.92, [(0.06, 0.23, 4.0), (0.03, 0.07, 2.9)], RIDGE_NEAR)):
        scaled = [(a * h, p * w, ph) for a, p, ph in waves]
        top = y0 + h * base - sum(a for a, _, _ in scaled)
        if whole:
            c.paint_below(ridge(y0 + h * base, scaled), colour)
        else:
            c.paint(intersect(clip, below(ridge(y0 + h * base, scaled))), solid(colour),
                    (x0, top - 1, x1, y1))


def emblem(c, cx, cy, r, stars):
    """The round badge of icon and logos: a dusk scene in a disc with a pale rim."""
    disc = circle(cx, cy, r * 0.92)
    dusk_scene(c, cx - r, cy - r, cx + r, cy + r, disc, stars=stars, seed=7)
    if r >= 10:
        c.paint(ring(cx, cy, r * 0.92, max(1.0, r * 0.07)), solid(GOLD[:3] + (0.9,)),
                (cx - r, cy - r, cx + r, cy + r))


def draw_icon_image(size):
    c = Canvas(size, size)
    pad = size * 0.04
    c.paint(rounded_rect(pad, pad, size - pad, size - pad, size * 0.2),
            vertical([(0.0, hexcolour("#1b2140")), (1.0, hexcolour("#0e1022"))], 0, size))
    emblem(c, size / 2, size / 2, size * 0.42, stars=0 if size < 40 else 12)
    return c


def draw_banner(w, h):
    c = Canvas(w, h)
    dusk_scene(c, 0, -h * 0.1, w, h * 1.05, stars=140, seed=2026)
    return c


def draw_large_logo(w, h):
    """A wide lens-shaped window onto the dusk with a pale rim."""
    c = Canvas(w, h)
    cx, cy = w / 2, h / 2
    rx = w * 0.47
    # a vesica: the intersection of two large circles above and below the centre
    big = (rx * rx + (h * 0.46) ** 2) / (2 * h * 0.46)
    lens = intersect(circle(cx, cy - h * 0.46 + big, big), circle(cx, cy + h * 0.46 - big, big))
    dusk_scene(c, cx - rx, cy - h * 0.46, cx + rx, cy + h * 0.46, lens, stars=40, seed=11)
    rim = lambda x, y: abs(lens(x, y) + 2.0) - 2.0  # noqa: E731
    c.paint(rim, solid(GOLD[:3] + (0.9,)))
    return c


def draw_small_logo(size):
    c = Canvas(size, size)
    emblem(c, size / 2, size / 2, size / 2 - 1, stars=10)
    return c


# Class glyphs on a 36 x 36 badge (warrior ... martyr, resources 210-218) -----------------------

def star_points(cx, cy, r_out, r_in, n, turn=-math.pi / 2):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = turn + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


CLASS_GLYPHS = {
    # a blade: long diamond with a cross guard
    "warrior": (hexcolour("#c9553e"), lambda: union(
        polygon([(18, 5), (21, 21), (18, 25), (15, 21)]),
        segment(11, 23, 25, 23, 2.4), segment(18, 25, 18, 31, 2.6))),
    # an eight-pointed star
    "mage": (hexcolour("#5a5fd6"), lambda: polygon(star_points(18, 18, 12, 5, 8))),
    # a sun disc with four long rays
    "priest": (hexcolour("#d6a23a"), lambda: union(
        circle(18, 18, 5.2), segment(18, 4, 18, 32, 2.2), segment(4, 18, 32, 18, 2.2))),
    # a thin crescent blade
    "assassin": (hexcolour("#4c8a6e"), lambda: subtract(circle(18, 18, 12),
                                                        circle(22.5, 15, 11))),
    # three nested arcs (sound)
    "bard": (hexcolour("#b8509a"), lambda: union(
        circle(10, 18, 3.2),
        *[intersect(ring(10, 18, r, 2.2), lambda x, y: 12 - x) for r in (8, 13, 18)])),
    # a target
    "marksman": (hexcolour("#3f8fc4"), lambda: union(
        ring(18, 18, 11, 2.4), ring(18, 18, 6, 2.4), circle(18, 18, 2.4))),
    # a shield
    "protector": (hexcolour("#6b7c96"), lambda: polygon(
        [(18, 5), (29, 9), (27, 22), (18, 31), (9, 22), (7, 9)])),
    # a curved reaping blade on a shaft
    "reaper": (hexcolour("#7a4fa8"), lambda: union(
        segment(12, 31, 22, 7, 2.4),
        intersect(subtract(circle(14, 15, 12), circle(13, 19, 11)), lambda x, y: x - 14))),
    # a flame
    "martyr": (hexcolour("#e0683a"), lambda: union(
        circle(18, 23, 7), polygon([(11.5, 21), (18, 4), (24.5, 21)]))),
}
CLASS_FILES = ["warrior", "mage", "priest", "assassin", "bard", "marksman", "protector",
               "reaper", "martyr"]


def draw_class_icon(name):
    c = Canvas(36, 36)
    tint, glyph = CLASS_GLYPHS[name]
    c.paint(rounded_rect(1, 1, 35, 35, 8),
            vertical([(0.0, mix(tint, NIGHT, 0.35)), (1.0, mix(tint, NIGHT, 0.75))], 0, 36))
    c.paint(subtract(rounded_rect(1, 1, 35, 35, 8), rounded_rect(2.2, 2.2, 33.8, 33.8, 7)),
            solid(mix(tint, PALE, 0.4)[:3] + (0.8,)))
    c.paint(glyph(), vertical([(0.0, PALE), (1.0, mix(PALE, tint, 0.35))], 4, 32))
    return c


# ---------------------------------------------------------------------------------------------
# File formats.

def png_bytes(canvas):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = canvas.rgba_bytes()
    stride = canvas.w * 4
    rows = bytearray()
    prev = bytes(stride)
    for y in range(canvas.h):
        row = raw[y * stride:(y + 1) * stride]
        rows.append(2)  # filter "Up": smooth vertical gradients compress well
        rows.extend(bytes((a - b) & 0xFF for a, b in zip(row, prev)))
        prev = row
    ihdr = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def bmp_icon_entry(canvas):
    """A 32-bit DIB icon image: header (double height), BGRA rows bottom-up, AND mask."""
    w, h = canvas.w, canvas.h
    rgba = canvas.rgba_bytes()
    mask_stride = ((w + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        bits = bytearray(mask_stride)
        for x in range(w):
            i = (y * w + x) * 4
            xor += bytes((rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]))
            if rgba[i + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def ico_bytes():
    """Small sizes as DIBs (what every shell reads), 256 as PNG (what Vista and later expect)."""
    images = []
    for size in ICON_SIZES:
        canvas = draw_icon_image(size)
        images.append((size, png_bytes(canvas) if size >= 256 else bmp_icon_entry(canvas)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


BANNER_SIZE = (1680, 440)
LARGE_LOGO_SIZE = (720, 346)
SMALL_LOGO_SIZE = 128


def artwork():
    """File name -> bytes, for every image of the launcher."""
    files = {
        "launcher.ico": ico_bytes(),
        "banner.png": png_bytes(draw_banner(*BANNER_SIZE)),
        "logo-small.png": png_bytes(draw_small_logo(SMALL_LOGO_SIZE)),
        "logo-large.png": png_bytes(draw_large_logo(*LARGE_LOGO_SIZE)),
    }
    for name in CLASS_FILES:
        files[f"class-{name}.png"] = png_bytes(draw_class_icon(name))
    return files


def main(argv):
    if len(argv) != 2:
        print("usage: make_artwork.py <output folder>", file=sys.stderr)
        return 2
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in artwork().items():
        target = out / name
        # write through a temporary file so an interrupted build never leaves half an image
        tmp = target.with_suffix(target.suffix + ".tmp")
        tmp.write_bytes(data)
        tmp.replace(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
