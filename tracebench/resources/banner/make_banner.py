#!/usr/bin/env python3
"""Draws about_banner.png, the product mark at the top of a saved or printed
screenshot: a blue band with a ring (the reflection chart) and a swept
response trace. No text, so no font is needed. Run from this folder; plain
Python 3. The PNG writer is the style icons' (../make_icons.py)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import make_icons  # noqa: E402

WIDTH, HEIGHT = 480, 96
SS = 3  # supersampling per axis
BAND = (24, 62, 120)
RING = (120, 190, 245)
TRACE = (250, 205, 60)
WHITE = (255, 255, 255)


def inside_band(x, y):
    r = 14.0
    cx = min(max(x, r), WIDTH - r)
    cy = min(max(y, r), HEIGHT - r)
    return math.hypot(x - cx, y - cy) <= r


def trace_y(x):
    t = (x - 110) / (WIDTH - 130)
    return HEIGHT * 0.5 - 26 * math.exp(-2.2 * t) * math.sin(2 * math.pi * 3.5 * t) - 8 * t


def sample(x, y):
    if not inside_band(x, y):
        return WHITE
    d = math.hypot(x - 52, y - HEIGHT / 2)
    if abs(d - 32) <= 2.2 or (abs(y - HEIGHT / 2) <= 1.2 and d <= 32):
        return RING
    if 110 <= x <= WIDTH - 20 and abs(y - trace_y(x)) <= 2.4:
        return TRACE
    return BAND


def render():
    rows = bytearray()
    for py in range(HEIGHT):
        rows.append(0)  # filter: none
        for px in range(WIDTH):
            acc = [0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    for i in range(3):
                        acc[i] += c[i]
            rows += bytes(round(a / (SS * SS)) for a in acc)
    return bytes(rows)


if __name__ == "__main__":
    with open("about_banner.png", "wb") as f:
        f.write(make_icons.png(render(), WIDTH, HEIGHT, colour_type=2))
