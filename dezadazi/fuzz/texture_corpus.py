#!/usr/bin/env python3
"""Writes the fuzz corpus of the texture container readers: small TEX files
of every format and part layout, and DDS, PVR and KTX headers with a few
levels behind them.

    texture_corpus.py FOLDER
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from tex_writer import tex_file  # noqa: E402


def dds(width, height, levels, pixel_flags, fourcc, bits, masks, level_bytes):
    header = b"DDS " + struct.pack("<7I", 124, 0x1 | 0x1000 | 0x20000, height, width, 0, 0, levels)
    header += b"\0" * 44 + struct.pack("<2I4s5I", 32, pixel_flags, fourcc, bits, *masks)
    return header + b"\0" * 20 + bytes(range(256)) * (level_bytes // 256 + 1)


def pvr(width, height, length):
    return struct.pack("<11I", 52, height, width, 0, 0, length, 0, 0, 0, 0, 0) + b"PVR!" + b"\0" * 4 + b"x" * length


def ktx(width, height, levels, key_value):
    header = b"\xabKTX 11\xbb\r\n\x1a\n" + struct.pack("<13I", 0x04030201, 0, 1, 0, 0x8D64, 0x1907, width, height,
                                                       0, 0, 1, levels, len(key_value))
    return header + key_value + (struct.pack("<I", 8) + b"e" * 8) * levels


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {}
    for fmt in ("rgb", "rgba", "dxt1", "dxt3", "dxt5"):
        files[f"tex-{fmt}"] = tex_file(fmt, 8, 4)
        files[f"tex-{fmt}-deflated"] = tex_file(fmt, 8, 8, deflated=("low", "high"))
    files["tex-low-only"] = tex_file("rgba", 8, 8, level_zero=False, deflated=("low",))
    files["tex-one-level"] = tex_file("dxt1", 4, 4, levels=1)
    files["dds-dxt1"] = dds(8, 8, 4, 0x4, b"DXT1", 0, (0, 0, 0, 0), 64)
    files["dds-dxt5"] = dds(8, 4, 1, 0x4, b"DXT5", 0, (0, 0, 0, 0), 32)
    files["dds-bgra"] = dds(4, 2, 3, 0x41, b"\0" * 4, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), 48)
    files["dds-bgr"] = dds(3, 3, 2, 0x40, b"\0" * 4, 24, (0xFF0000, 0xFF00, 0xFF, 0), 30)
    files["dds-565"] = dds(2, 2, 2, 0x40, b"\0" * 4, 16, (0xF800, 0x07E0, 0x1F, 0), 10)
    files["dds-atc"] = dds(8, 8, 2, 0x4, b"ATC ", 0, (0, 0, 0, 0), 40)
    files["pvr"] = pvr(8, 8, 32)
    files["ktx"] = ktx(8, 8, 2, b"\x08\0\0\0key\0val\0")
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    sys.exit(main())
