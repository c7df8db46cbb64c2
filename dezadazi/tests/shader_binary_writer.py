#!/usr/bin/env python3
"""Writes a compressed shader binary ("SHD ") from a JSON description, for
tests and trials.

    shader_binary_writer.py DESCRIPTION.json OUT

The description:
  "attributes": ["position", ...]            attribute i is bound to location i
  "uniforms": [{"name": .., "type": N, "value": [floats]}, ...]   value optional
  "vertex", "fragment": [{"hash": N, "code": "GLSL"}, ...]
  "features": [{"name": .., "options": [..], "default": N}, ...]   flags have no options
  "programs": [{"vertex": HASH, "fragment": HASH, "state": {"name": value}}, ...]
  "program_count": N      with fewer than two programs: the count written (default 1)
  "unsorted": true        keeps the stage tables in the given order

The file: "SHD ", u32 inflated and u32 stored size of the header block, the
header block (raw deflate), then the code area: each stage's GLSL as its own
raw deflate stream, at the offset its table entry gives (from the code area's
start). Header block: u8 attribute count and the names; u16 uniform count and
the records (name, u8 type, u8 has-value, the floats); u16 vertex and u16
fragment stage count; u32 program count; the tables of {u32 hash, u32 offset,
u32 size}; with two programs or more, the feature block and the programs
(u32 vertex hash, u32 fragment hash, one u32 per feature in ascending order of
the features' name hashes). Strings are a u16 length and the bytes.
"""
import json
import struct
import sys
import zlib

MASK = 0xFFFFFFFF


def name_hash(text):
    """The engine's hash of a feature name: it orders the state values."""
    data = text.encode()
    if not data:
        return 0
    x = 0x811C9DC5
    for byte in data:
        x ^= (byte - 256 if byte > 127 else byte) & MASK
        x = x * 16777619 & MASK
    x = x * 8193 & MASK
    x ^= x >> 7
    x = x * 9 & MASK
    x ^= x >> 17
    return x * 33 & MASK


def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def string(text):
    data = text.encode()
    return struct.pack("<H", len(data)) + data


def feature_block(features):
    out = struct.pack("<I", len(features))
    for feature in features:
        options = feature.get("options", [])
        out += string(feature["name"]) + struct.pack("<H", len(options))
        if options:
            packed = b"".join(option.encode() + b"\0" for option in options)
            out += struct.pack("<I", len(packed)) + packed
        out += struct.pack("<I", feature.get("default", 0))
    return out


def shader_binary(description):
    vertex, fragment = list(description["vertex"]), list(description["fragment"])
    if not description.get("unsorted"):
        vertex.sort(key=lambda stage: stage["hash"])
        fragment.sort(key=lambda stage: stage["hash"])
    programs = description.get("programs", [])
    count = len(programs) if len(programs) >= 2 else description.get("program_count", 1)

    code, tables = b"", b""
    for stage in vertex + fragment:
        text = stage["code"].encode()
        tables += struct.pack("<3I", stage["hash"], len(code), len(text))
        code += deflate(text)

    attributes = description.get("attributes", [])
    block = struct.pack("<B", len(attributes)) + b"".join(string(name) for name in attributes)
    uniforms = description.get("uniforms", [])
    block += struct.pack("<H", len(uniforms))
    for uniform in uniforms:
        value = uniform.get("value")
        block += string(uniform["name"]) + struct.pack("<BB", uniform["type"], 1 if value else 0)
        if value:
            block += struct.pack(f"<{len(value)}f", *value)
    block += struct.pack("<HHI", len(vertex), len(fragment), count) + tables
    if count >= 2:
        features = description.get("features", [])
        block += feature_block(features)
        order = sorted(features, key=lambda feature: name_hash(feature["name"]))
        for program in programs:
            state = [program.get("state", {}).get(feature["name"], 0) for feature in order]
            block += struct.pack(f"<II{len(state)}I", program["vertex"], program["fragment"], *state)

    stored = deflate(block)
    return b"SHD " + struct.pack("<II", len(block), len(stored)) + stored + code


def main():
    with open(sys.argv[1]) as source:
        description = json.load(source)
    with open(sys.argv[2], "wb") as out:
        out.write(shader_binary(description))


if __name__ == "__main__":
    sys.exit(main())
