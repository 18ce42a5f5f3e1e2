#!/usr/bin/env python3
"""Writes the pictures of the sample widget objects/samples/drawables.xml.

Run from anywhere: python3 appdir/tools/make_sample_images.py
The output is deterministic, so the committed PNGs are exactly what this script makes.
Only the standard library is used (zlib for the PNG data).
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, os.pardir, "objects", "samples")


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); writes an 8-bit RGBA PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


SUN = (245, 176, 65, 255)
CLEAR = (0, 0, 0, 0)


def icon(x, y):
    """A 32 x 32 sun: a disc of radius 9 with eight short rays."""
    dx, dy = x + 0.5 - 16, y + 0.5 - 16
    r = math.hypot(dx, dy)
    if r <= 9:
        return SUN
    if 11 <= r <= 15:
        angle = math.degrees(math.atan2(dy, dx)) % 45
        if angle < 8 or angle > 37:
            return SUN
    return CLEAR


FRAME = 24
COLUMNS, ROWS = 4, 2


def spinner(x, y):
    """Eight 24 x 24 frames in a 4 x 2 grid: eight dots on a ring, the bright one
    moving one place clockwise per frame."""
    frame = (y // FRAME) * COLUMNS + x // FRAME
    cx, cy = x % FRAME + 0.5 - 12, y % FRAME + 0.5 - 12
    for dot in range(8):
        a = math.radians(dot * 45 - 90)
        if math.hypot(cx - 8 * math.cos(a), cy - 8 * math.sin(a)) <= 2.6:
            age = (frame - dot) % 8
            level = 255 - age * 28
            return (255, 255, 255, level)
    return CLEAR


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write_png(os.path.join(OUT, "drawables-icon.png"), 32, 32, icon)
    write_png(os.path.join(OUT, "drawables-spinner.png"), FRAME * COLUMNS, FRAME * ROWS, spinner)
