#!/usr/bin/env python3
"""Writes a TEX texture file of one solid colour, for tests and trials.

    tex_writer.py OUT --format rgb|rgba|dxt1|dxt3|dxt5 --size WxH [--levels N]
                  [--colour RRGGBBAA] [--deflate low,high] [--no-level-zero]

The file: the 32-byte header ("TEX ", u16 width, u16 height, u8 levels,
u8 format, u16 reserved, then u32 stored and u32 inflated sizes of the low
part and of the high part, u32 reserved), the low part (levels 1 to N-1, one
after the other), then the high part (level 0). A part named in --deflate is
stored as raw deflate. --no-level-zero leaves the high part out (sizes 0), as
a reader of the low levels alone sees the file. Levels default to the whole
chain down to 1 x 1; block formats use solid-colour blocks.
"""
import argparse
import struct
import sys
import zlib

FORMATS = {"rgb": 1, "rgba": 2, "dxt1": 3, "dxt3": 4, "dxt5": 5}


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def colour_block(r, g, b):
    # Every index 0: each pixel takes colour 0 (colour 1 is black, so the
    # block stays in its four-colour mode unless the colour is black too).
    return struct.pack("<HHI", rgb565(r, g, b), 0, 0)


def block(fmt, r, g, b, a):
    if fmt == "dxt1":
        return colour_block(r, g, b)
    if fmt == "dxt3":
        nibble = a >> 4
        return bytes([nibble | nibble << 4] * 8) + colour_block(r, g, b)
    # dxt5: both end points the alpha, every index 0.
    return bytes([a, a, 0, 0, 0, 0, 0, 0]) + colour_block(r, g, b)


def level_bytes(fmt, width, height, rgba):
    w, h = max(width, 1), max(height, 1)
    r, g, b, a = rgba
    if fmt == "rgb":
        return bytes([r, g, b]) * (w * h)
    if fmt == "rgba":
        return bytes([r, g, b, a]) * (w * h)
    return block(fmt, r, g, b, a) * (((w + 3) // 4) * ((h + 3) // 4))


def chain_length(width, height):
    side, levels = max(width, height), 0
    while side:
        side >>= 1
        levels += 1
    return levels


def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def tex_file(fmt, width, height, levels=None, rgba=(255, 0, 0, 255), deflated=(), level_zero=True):
    levels = chain_length(width, height) if levels is None else levels
    low = b"".join(level_bytes(fmt, width >> k, height >> k, rgba) for k in range(1, levels))
    high = level_bytes(fmt, width, height, rgba) if level_zero and levels else b""
    stored_low = deflate(low) if "low" in deflated and low else low
    stored_high = deflate(high) if "high" in deflated and high else high
    header = b"TEX " + struct.pack("<HHBBH6I", width, height, levels, FORMATS[fmt], 0,
                                   len(stored_low), len(low), len(stored_high), len(high), 0, 0)[:28]
    return header + stored_low + stored_high


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--format", choices=sorted(FORMATS), required=True)
    parser.add_argument("--size", required=True)
    parser.add_argument("--levels", type=int)
    parser.add_argument("--colour", default="ff0000ff")
    parser.add_argument("--deflate", default="")
    parser.add_argument("--no-level-zero", action="store_true")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    rgba = tuple(bytes.fromhex(args.colour))
    data = tex_file(args.format, width, height, args.levels, rgba, args.deflate.split(","), not args.no_level_zero)
    with open(args.out, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    sys.exit(main())
