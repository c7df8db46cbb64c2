#!/usr/bin/env python3
"""Draws the window icon, a quill over a moor at dusk, as 128 x 128 pixels of
16 bits (alpha, red, green, blue in 4 bits each, little-endian, first row at
the top) and writes them as raw deflate data.

usage: make_window_icon.py <output>
"""
import math
import struct
import sys
import zlib

SIZE = 128


def pixel(x, y):
    cx, cy = x - SIZE / 2 + 0.5, y - SIZE / 2 + 0.5
    if math.hypot(cx, cy) > SIZE / 2 - 2:
        return (0, 0, 0, 0)
    hill = SIZE * 0.72 + 6 * math.sin(x / 11.0)
    if y > hill:
        return (15, 3, 6, 4)
    # The quill: a slanted vane narrowing towards its tip.
    t = (x - 30) / 70.0
    axis = 100 - t * 80
    if 0 <= t <= 1 and abs(y - axis) < 2 + 9 * math.sin(math.pi * t):
        return (15, 14, 13, 11) if abs(y - axis) > 1 else (15, 8, 6, 4)
    shade = int(4 + 8 * y / SIZE)
    return (15, shade, 4, 12 - shade // 2)


def main():
    data = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            a, r, g, b = pixel(x, y)
            data += struct.pack("<H", (a << 12) | (r << 8) | (g << 4) | b)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    with open(sys.argv[1], "wb") as out:
        out.write(deflate.compress(bytes(data)) + deflate.flush())


if __name__ == "__main__":
    main()
