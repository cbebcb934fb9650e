#!/usr/bin/env python3
"""Draws about_banner.png, the product mark at the top of a saved or printed
screenshot: a blue band with a ring (the reflection chart) and a swept
response trace. No text, so no font is needed. Run from this folder; plain
Python 3."""
import math
import struct
import zlib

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


def png(raw):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open("about_banner.png", "wb") as f:
        f.write(png(render()))
