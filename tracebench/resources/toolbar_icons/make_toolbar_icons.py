#!/usr/bin/env python3
"""Draws the ten main-window toolbar icons as 32x32 PNGs.

Each icon has a plain form (light glyph, for the dark style) and a "-light"
form (dark glyph, for the light style). Run from this folder; plain Python 3.
The PNG writer and the geometry tests are the style icons' (../make_icons.py).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import make_icons  # noqa: E402

SIZE = 32
SS = 4
GLYPH = {"": (221, 221, 221), "-light": (45, 45, 45)}

seg = make_icons.near_segment
poly = make_icons.inside_polygon


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, w):
    return lambda x, y: box(x0, y0, x1, y1)(x, y) and not box(x0 + w, y0 + w, x1 - w, y1 - w)(x, y)


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def line(*pts, w=2.2):
    return lambda x, y: any(seg(x, y, pts[i], pts[i + 1], w) for i in range(len(pts) - 1))


def polygon(*pts):
    return lambda x, y: poly(x, y, list(pts))


def union(*parts):
    return lambda x, y: any(p(x, y) for p in parts)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def wave(x0, x1, cy, amp):
    pts = [(x0 + (x1 - x0) * i / 24, cy - amp * math.sin(2 * math.pi * i / 24)) for i in range(25)]
    return line(*pts, w=2.2)


def plus(cx, cy, r):
    return line((cx - r, cy), (cx + r, cy), w=2.6), line((cx, cy - r), (cx, cy + r), w=2.6)


def vertical_arrows(cx, y0, y1):
    return union(line((cx, y0 + 3), (cx, y1 - 3), w=2.0),
                 polygon((cx - 4, y0 + 5), (cx + 4, y0 + 5), (cx, y0)),
                 polygon((cx - 4, y1 - 5), (cx + 4, y1 - 5), (cx, y1)))


def shape(name):
    if name == "save":
        return union(minus(frame(4, 4, 28, 28, 2.2), polygon((23, 3), (29, 3), (29, 9))),
                     line((23, 4), (28, 9), w=2.2), box(9, 4, 21, 11), frame(8, 16, 24, 28, 2.0))
    if name == "load":
        return union(frame(3, 10, 29, 27, 2.2), box(3, 7, 12, 10),
                     polygon((10, 20), (22, 20), (16, 13)), box(14, 19, 18, 24))
    if name == "add_trace":
        return union(wave(2, 22, 18, 8), *plus(25, 7, 5))
    if name == "add_plot":
        return union(frame(2, 8, 22, 28, 2.0), wave(4, 20, 19, 5), *plus(25, 7, 5))
    if name == "auto_scale":
        return union(vertical_arrows(7, 3, 29), wave(12, 30, 16, 7))
    if name == "auto_scale_all":
        return union(vertical_arrows(5, 3, 29), wave(10, 30, 11, 4), wave(10, 30, 22, 4))
    if name == "camera":
        return union(minus(box(3, 9, 29, 27), disc(16, 18, 7)), ring(16, 18, 4.5, 2.0), box(11, 5, 21, 9))
    if name == "printer":
        return union(frame(8, 3, 24, 12, 2.0), minus(box(3, 12, 29, 23), box(8, 19, 24, 24)),
                     frame(8, 19, 24, 29, 2.0), line((11, 23), (21, 23), w=1.6), line((11, 26), (21, 26), w=1.6))
    if name == "single":
        return union(polygon((6, 6), (6, 26), (22, 16)), box(23, 6, 27, 26))
    if name == "continuous":
        arc = lambda x, y: ring(16, 16, 10, 2.8)(x, y) and not (x > 16 and y < 16)
        return union(arc, polygon((18, 1), (18, 13), (27, 7)))
    raise ValueError(name)


def render(name, rgb):
    test = shape(name)
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            hits = sum(1 for sy in range(SS) for sx in range(SS)
                       if test(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS))
            row += bytes(rgb) + bytes([round(255 * hits / (SS * SS))])
        rows.append(bytes(row))
    return b"".join(rows)


NAMES = ["save", "load", "add_trace", "add_plot", "auto_scale", "auto_scale_all", "camera", "printer",
         "single", "continuous"]

if __name__ == "__main__":
    make_icons.SIZE = SIZE
    for n in NAMES:
        for suffix, rgb in GLYPH.items():
            with open("%s%s.png" % (n, suffix), "wb") as f:
                f.write(make_icons.png(render(n, rgb)))
