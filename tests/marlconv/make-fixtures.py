#!/usr/bin/env python3
"""Writes the inputs of the converter's tests: bad/ (sources that must be refused with
"bitmap error.") and golden/in/ (small valid sources of every kind, for the CLI tests and as
fuzzing seeds). Run from anywhere; the files are checked in, so this is only needed to change them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(width, height, bits, rows, table=b"", ppm=2835, compression=0, planes=1,
        signature=b"BM", offset=None):
    """rows: top row first, unpadded."""
    data = b""
    ordered = rows if height < 0 else list(reversed(rows))
    for row in ordered:
        data += row + bytes(-len(row) % 4)
    off = 54 + len(table) if offset is None else offset
    head = signature + struct.pack("<IHHI", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, planes, bits, compression, len(data),
                       ppm, ppm, len(table) // 4, 0)
    return head + info + table + data


def marlin(width, height, row_bytes, pixel_size, density, rows, signature=b"bm", version=2):
    head = signature + struct.pack(">HHHBBHI", width, height, row_bytes, pixel_size, version,
                                   density, 0xFFFFFFFF)
    return head + b"".join(rows)


def table(*rgb):
    return b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in rgb)


def palm_palette():
    steps = [0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00]
    colours = []
    for blues in (steps[:3], steps[3:]):
        for r in steps:
            for b in blues:
                for g in steps:
                    if r or g or b:
                        colours.append((r << 16) | (g << 8) | b)
    colours += [g * 0x010101 for g in (0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE)]
    colours += [0xC0C0C0, 0x800000, 0x800080, 0x008000, 0x008080]
    colours += [0] * (256 - len(colours))
    return table(*colours)


MONO = table(0xFFFFFF, 0)
GREY4IN16 = table(0xFFFFFF, 0xAAAAAA, 0x555555, 0) + bytes(48)
GREY16 = table(*[(0xFF - 0x11 * i) * 0x010101 for i in range(16)])


def rgb_rows(width, height, bpp=3):
    return [bytes(((x * 37 + y * 91 + c * 53) & 0xFF) for x in range(width) for c in range(bpp))
            for y in range(height)]


def pattern_rows(row_bytes, height, seed):
    return [bytes(((i * 29 + y * 17 + seed) * 7) & 0xFF for i in range(row_bytes))
            for y in range(height)]


def write(folder, name, content):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as out:
        out.write(content)


def good():
    g = "golden/in"
    write(g, "rgb24-10x7.bmp", bmp(10, 7, 24, rgb_rows(10, 7), ppm=1440))
    write(g, "rgb32-5x3.bmp", bmp(5, 3, 32, rgb_rows(5, 3, 4)))
    write(g, "topdown24-6x4.bmp", bmp(6, -4, 24, rgb_rows(6, 4)))
    write(g, "mono-33x5.bmp", bmp(33, 5, 1, pattern_rows(5, 5, 1), MONO))
    write(g, "inverted-mono-12x3.bmp", bmp(12, 3, 1, pattern_rows(2, 3, 2), table(0, 0xFFFFFF)))
    write(g, "grey4-9x3.bmp", bmp(9, 3, 4, [bytes([0x01, 0x23, 0x32, 0x10, 0x30]) for _ in range(3)],
                                  GREY4IN16))
    write(g, "grey16-7x4.bmp", bmp(7, 4, 4, pattern_rows(4, 4, 3), GREY16))
    write(g, "palm8-5x4.bmp", bmp(5, 4, 8, pattern_rows(5, 4, 4), palm_palette()))
    write(g, "mapped8-6x3.bmp", bmp(6, 3, 8, pattern_rows(6, 3, 5),
                                    table(*[(i * 0x030507) & 0xFFFFFF for i in range(256)])))
    write(g, "mapped4-5x2.bmp", bmp(5, 2, 4, pattern_rows(3, 2, 6),
                                    table(*[i * 0x110F0D for i in range(16)])))
    write(g, "rgb16-d144.mrl", marlin(4, 3, 16, 16, 144, pattern_rows(16, 6, 7)))
    write(g, "mono-d72.mrl", marlin(33, 4, 6, 1, 72, pattern_rows(6, 4, 8)))
    write(g, "grey2-d216.mrl", marlin(3, 2, 4, 2, 216, pattern_rows(4, 6, 9)))
    write(g, "grey4-d288.mrl", marlin(2, 1, 4, 4, 288, pattern_rows(4, 4, 10)))
    write(g, "palm8-d72.mrl", marlin(5, 3, 6, 8, 72, pattern_rows(6, 3, 11), signature=b"mm"))
    write(g, "rgb16-d108.mrl", marlin(10, 6, 32, 16, 108, pattern_rows(32, 9, 12)))


def bad():
    b = "bad"
    ok24 = bmp(4, 4, 24, rgb_rows(4, 4))
    write(b, "empty.bmp", b"")
    write(b, "headers-cut.bmp", ok24[:40])
    write(b, "no-signature.bmp", b"XM" + ok24[2:])
    write(b, "rle8.bmp", bmp(4, 4, 8, pattern_rows(4, 4, 1), palm_palette(), compression=1))
    write(b, "rle4.bmp", bmp(4, 4, 4, pattern_rows(2, 4, 1), GREY16, compression=2))
    write(b, "bitfields32.bmp", bmp(4, 4, 32, rgb_rows(4, 4, 4), compression=3))
    write(b, "planes2.bmp", bmp(4, 4, 24, rgb_rows(4, 4), planes=2))
    write(b, "offset-32768.bmp", bmp(4, 4, 24, rgb_rows(4, 4), offset=32768))
    write(b, "bits0.bmp", bmp(4, 4, 0, rgb_rows(4, 4)))
    write(b, "bits2.bmp", bmp(4, 4, 2, pattern_rows(1, 4, 1), MONO + MONO))
    write(b, "bits16.bmp", bmp(4, 4, 16, pattern_rows(8, 4, 1)))
    write(b, "colour-table-cut.bmp", bmp(2, 1, 8, [b"\0\0"], MONO))
    write(b, "rows-cut.bmp", ok24[:-5])
    write(b, "topdown-rows-cut.bmp", bmp(4, -4, 24, rgb_rows(4, 4))[:-13])
    write(b, "offset-past-end.bmp", bmp(4, 4, 24, rgb_rows(4, 4), offset=30000))
    # Rows short enough for the Marlin header, so that only their absence refuses the file.
    write(b, "huge-60-bytes.bmp", bmp(32767, 65535, 24, [])[:54] + bytes(6))
    write(b, "row-too-long.bmp", bmp(40000, 0, 24, []))
    ok = marlin(2, 2, 2, 8, 72, [b"\1\2", b"\3\4"])
    write(b, "empty.mrl", b"")
    write(b, "header-cut.mrl", ok[:12])
    write(b, "no-m.mrl", b"bx" + ok[2:])
    write(b, "version3.mrl", marlin(2, 2, 2, 8, 72, [b"\1\2", b"\3\4"], version=3))
    write(b, "pixelsize3.mrl", marlin(2, 2, 2, 3, 72, [b"\1\2", b"\3\4"]))
    write(b, "pixelsize32.mrl", marlin(2, 2, 8, 32, 72, [bytes(8), bytes(8)]))
    write(b, "rows-cut.mrl", ok[:-1])
    write(b, "rows-cut-d144.mrl", marlin(2, 2, 4, 16, 144, [bytes(4)] * 3))
    write(b, "huge-header.mrl", marlin(65535, 65535, 65534, 16, 72, []))


if __name__ == "__main__":
    good()
    bad()
