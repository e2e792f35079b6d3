#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a Windows .ico file.

The picture: a teal disc with a white ring and a dot, a sweep finding a
device. Sizes 16, 32 and 48, 32-bit with alpha, drawn with 4x4 supersampling.
"""
import math
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4
TEAL = (0x1B, 0x7F, 0x8C)
WHITE = (0xFF, 0xFF, 0xFF)


def colour_at(x, y):
    """Colour and coverage at a point of the unit square (0..1), or None outside."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    if r > 0.47:
        return None
    if 0.27 < r < 0.34:
        return WHITE
    if math.hypot(x - 0.66, y - 0.36) < 0.085:
        return WHITE
    return TEAL


def pixels(size):
    """Rows top to bottom of (b, g, r, a)."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                  (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        hits += 1
                        total = [t + v for t, v in zip(total, c)]
            if hits:
                r, g, b = (t // hits for t in total)
                row.append((b, g, r, 255 * hits // (SAMPLES * SAMPLES)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def image(size):
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_row * size, 0, 0, 0, 0)
    colour = b"".join(bytes(p) for row in reversed(pixels(size)) for p in row)
    return header + colour + bytes(mask_row * size)


def icon():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(icon())
