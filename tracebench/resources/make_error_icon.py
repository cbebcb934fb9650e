#!/usr/bin/env python3
"""Draws error.png, the 16x16 warning mark of the table editors: a red disc
with a white exclamation mark. Run from this folder; plain Python 3."""
import math
import struct
import zlib

SIZE = 16
SS = 4  # supersampling per axis
RED = (214, 40, 40)
WHITE = (255, 255, 255)


def sample(x, y):
    """Colour and coverage of one sub-sample in a 16x16 box."""
    cx = cy = SIZE / 2
    if math.hypot(x - cx, y - cy) > 7.5:
        return None
    bar = abs(x - cx) <= 1.1 and 3.0 <= y <= 9.6
    dot = math.hypot(x - cx, y - 12.2) <= 1.3
    return WHITE if (bar or dot) else RED


def render():
    rows = bytearray()
    for py in range(SIZE):
        rows.append(0)  # filter: none
        for px in range(SIZE):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    c = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                rows += bytes(round(a / hits) for a in acc)
                rows.append(round(255 * hits / (SS * SS)))
            else:
                rows += b"\x00\x00\x00\x00"
    return bytes(rows)


def png(raw):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open("error.png", "wb") as f:
        f.write(png(render()))
