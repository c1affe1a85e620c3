#!/usr/bin/env python3
"""Draws the application logo (public/logo.png): a white "V" on a rounded indigo square.

Standard library only. Run from ui/: python3 scripts/make-logo.py
"""
import math
import os
import struct
import zlib

SIZE = 256
SAMPLES = 4  # per axis; edges are anti-aliased by supersampling
MARGIN, RADIUS = 8, 56
TOP, BOTTOM = (96, 232, 255), (79, 70, 229)  # vertical gradient of the square
V_POINTS = ((72, 76), (128, 184), (184, 76))
V_HALF_WIDTH = 19


def in_rounded_square(x, y):
    lo, hi = MARGIN + RADIUS, SIZE - MARGIN - RADIUS
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= RADIUS * RADIUS and MARGIN <= x <= SIZE - MARGIN and MARGIN <= y <= SIZE - MARGIN


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - ax - t * vx, py - ay - t * vy)


def in_v(x, y):
    (ax, ay), (bx, by), (cx, cy) = V_POINTS
    return min(segment_distance(x, y, ax, ay, bx, by), segment_distance(x, y, bx, by, cx, cy)) <= V_HALF_WIDTH


def pixel(px, py):
    square = mark = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x, y = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
            if in_rounded_square(x, y):
                square += 1
                mark += in_v(x, y)
    if not square:
        return (0, 0, 0, 0)
    t = py / (SIZE - 1)
    base = [round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)]
    white = mark / square
    rgb = [round(c + (255 - c) * white) for c in base]
    return (*rgb, round(255 * square / SAMPLES**2))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "public", "logo.png")
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
