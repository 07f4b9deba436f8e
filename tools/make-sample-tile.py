#!/usr/bin/env python3
"""Writes a map-like 24-bit BMP: land, water, a park, roads and a grid.

    tools/make-sample-tile.py data/samples/tile.bmp              # the 256 x 256 sample tile
    tools/make-sample-tile.py --width 4096 --height 5461 big.bmp  # a large picture (the tile repeated)

The output is deterministic, so the checked-in tile can be made again byte for byte.
"""
import argparse
import struct

TILE = 256
LAND = (0xF2, 0xEF, 0xE9)
WATER = (0xAA, 0xD3, 0xDF)
PARK = (0xC8, 0xFA, 0xCC)
ROAD = (0xFF, 0xFF, 0xFF)
CASING = (0xBB, 0xBB, 0xBB)
MAJOR = (0xFC, 0xD6, 0xA4)
GRID = (0xE0, 0xDC, 0xD4)


def tile_pixel(x, y):
    """Colour (red, green, blue) of the pattern at x, y of one 256 x 256 tile, y down."""
    if (x - 200) ** 2 + (y - 60) ** 2 < 45 ** 2:
        return WATER
    if 30 <= x < 110 and 150 <= y < 220:
        return PARK
    d = abs(x - y)  # a diagonal main road
    if d < 5:
        return MAJOR
    if d < 7:
        return CASING
    for c in (64, 192):  # two straight streets each way
        if abs(x - c) < 3 or abs(y - c) < 3:
            return ROAD
        if abs(x - c) < 4 or abs(y - c) < 4:
            return CASING
    if x % 32 == 0 or y % 32 == 0:
        return GRID
    return LAND


def tile_rows():
    """The tile's rows, top row first, as BGR bytes."""
    rows = []
    for y in range(TILE):
        row = bytearray()
        for x in range(TILE):
            r, g, b = tile_pixel(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row))
    return rows


def write_bmp(path, width, height, pixels_per_metre):
    stride = (width * 3 + 3) // 4 * 4
    pad = bytes(stride - width * 3)
    tile = tile_rows()
    whole, part = divmod(width, TILE)
    size = 54 + stride * height
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height,
                              pixels_per_metre, pixels_per_metre, 0, 0))
        for y in range(height - 1, -1, -1):  # bottom row first
            src = tile[y % TILE]
            out.write(src * whole + src[: part * 3] + pad)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--width", type=int, default=TILE)
    parser.add_argument("--height", type=int, default=TILE)
    parser.add_argument("--ppm", type=int, default=2835, help="pixels per metre (2835 = 72 dpi)")
    args = parser.parse_args()
    write_bmp(args.output, args.width, args.height, args.ppm)


if __name__ == "__main__":
    main()
