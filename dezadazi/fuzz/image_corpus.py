#!/usr/bin/env python3
"""Writes the fuzz corpus of the PNG and JPEG decoders: small PNGs of every
colour type, two small JPEGs made by ImageMagick, and headers stating sizes
their files cannot hold.

    image_corpus.py FOLDER
"""
import os
import struct
import sys
import zlib

# convert -size 8x8 gradient:red-blue -strip -quality 50 (baseline, colour)
BASELINE_JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d"
    "283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffdb004301111212181518"
    "2f1a1a2f63423842636363636363636363636363636363636363636363636363636363636363636363636363636363636363"
    "6363636363636363ffc00011080008000803012200021101031101ffc4001500010100000000000000000000000000000006"
    "ffc400161001010100000000000000000000000000001461ffc4001501010100000000000000000000000000000406ffc400"
    "1811000301010000000000000000000000000004155152ffda000c03010002110311003f0099ab4052cb5b915458d3ffd9")

# convert -size 16x16 gradient:white-black -colorspace Gray -strip -quality 50 -interlace JPEG (progressive, grey)
PROGRESSIVE_JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d"
    "283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc2000b0800100010010111"
    "00ffc400160001010100000000000000000000000000000506ffda0008010100000001a2cebfffc40015100101000000000000"
    "00000000000000000013ffda0008010100010502b2cb2cffc40014100100000000000000000000000000000020ffda00080101"
    "00063f021fffc4001510010100000000000000000000000000000071ffda0008010100013f21b5ad6fffda0008010100000010"
    "0fffc40014100100000000000000000000000000000020ffda0008010100013f10001fffd9")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, depth, color_type, rows, palette=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    parts = [chunk(b"IHDR", header)]
    if palette:
        parts.append(chunk(b"PLTE", palette))
    parts.append(chunk(b"IDAT", zlib.compress(rows, 9)))
    return b"\x89PNG\r\n\x1a\n" + b"".join(parts) + chunk(b"IEND", b"")


def filtered(height, row_bytes):
    """Rows of a gradient, each behind its filter byte (none, sub, up, average, Paeth in turn)."""
    return b"".join(bytes([y % 5]) + bytes((x * 7 + y * 3) % 256 for x in range(row_bytes)) for y in range(height))


def stated_jpeg(jpeg, frame_marker, width, height):
    """The file with its frame header stating another size."""
    at = jpeg.index(frame_marker) + 5
    return jpeg[:at] + struct.pack(">HH", height, width) + jpeg[at + 4:]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "grey1.png": png(9, 3, 1, 0, filtered(3, 2)),
        "grey8.png": png(4, 4, 8, 0, filtered(4, 4)),
        "grey16-alpha.png": png(3, 2, 16, 4, filtered(2, 12)),
        "rgb8.png": png(4, 3, 8, 2, filtered(3, 12)),
        "rgba8-interlaced.png": png(5, 5, 8, 6, filtered(15, 20), interlace=1),
        "palette4.png": png(6, 2, 4, 3, filtered(2, 3), palette=bytes(range(48))),
        "baseline.jpg": BASELINE_JPEG,
        "progressive.jpg": PROGRESSIVE_JPEG,
        # Headers stating 32768 x 32768 pixels over a few hundred bytes.
        "stated-baseline.jpg": stated_jpeg(BASELINE_JPEG, b"\xff\xc0", 32768, 32768),
        "stated-progressive.jpg": stated_jpeg(PROGRESSIVE_JPEG, b"\xff\xc2", 32768, 32768),
        "stated-rgba.png": png(32768, 32768, 8, 6, bytes(4096)),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    sys.exit(main())
