#!/usr/bin/env python3
"""Draws the small style-sheet icons (arrows, close, check) as 16x16 PNGs.

Each icon has a "-dark" form (light glyph for the dark style) and a "-light"
form (dark glyph for the light style). Run from this folder; plain Python 3,
no imaging library needed.
"""
import math
import struct
import zlib

SIZE = 16
SS = 4  # supersampling per axis

GLYPH = {"dark": (221, 221, 221), "light": (45, 45, 45)}


def inside_polygon(x, y, pts):
    c = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            c = not c
        j = i
    return c


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py) <= width / 2


def triangle(direction, big):
    # Points in a 16x16 box; big arrows for the list buttons, small ones for
    # scroll bars and selectors.
    h = 4.5 if big else 3.5
    w = 6.0 if big else 4.5
    c = 8.0
    if direction == "up":
        return [(c - w, c + h / 2 + 0.5), (c + w, c + h / 2 + 0.5), (c, c - h - 0.5)]
    if direction == "down":
        return [(c - w, c - h / 2 - 0.5), (c + w, c - h / 2 - 0.5), (c, c + h + 0.5)]
    if direction == "left":
        return [(c + h / 2 + 0.5, c - w), (c + h / 2 + 0.5, c + w), (c - h - 0.5, c)]
    return [(c - h / 2 - 0.5, c - w), (c - h / 2 - 0.5, c + w), (c + h + 0.5, c)]


def shape(name):
    if name == "check_select":
        return lambda x, y: near_segment(x, y, (3, 8.5), (6.5, 12), 2.4) or near_segment(
            x, y, (6.5, 12), (13, 4), 2.4
        )
    if name == "x-small":
        return lambda x, y: near_segment(x, y, (4, 4), (12, 12), 2.0) or near_segment(
            x, y, (12, 4), (4, 12), 2.0
        )
    big = name.startswith("arrow_")
    direction = name.split("_" if big else "-")[1 if big else 0]
    pts = triangle(direction, big)
    return lambda x, y: inside_polygon(x, y, pts)


def render(name, rgb):
    test = shape(name)
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type none
        for px in range(SIZE):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    if test(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS):
                        hits += 1
            alpha = round(255 * hits / (SS * SS))
            row += bytes(rgb) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, width=None, height=None, colour_type=6):
    """raw: filtered rows; colour type 6 is RGBA, 2 is RGB. Square SIZE by default."""
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width or SIZE, height or SIZE, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


NAMES = ["check_select", "x-small", "arrow_up", "arrow_down", "up-arrow", "down-arrow", "left-arrow", "right-arrow"]

if __name__ == "__main__":
    for n in NAMES:
        for mode, rgb in GLYPH.items():
            with open("%s-%s.png" % (n, mode), "wb") as f:
                f.write(png(render(n, rgb)))
