#!/usr/bin/env python3
"""Writes event project files from a readable description, in either container.

A description is a JSON object (numbers may be written as "0x..." strings):

  container   "fev1" (legacy layout) or "riff" (RIFF form "FEV ")
  version     project version, e.g. "0x450000"
  name        project name (files from 0x190000 on carry it)
  pool_bytes  definition pool size (from 0x2E0000)
  object_counts  [[index, count], ...]; left out: derived from the description
  languages   {"names": [...], "default": n}: the RIFF language table
  banks       [{"name", "mode", "max_streams", "languages": [{"hash", "suffix"}]}]
              ("suffix_ref" in place of "suffix" writes that string index as it is)
  categories  the root record: {"volume", "pitch", "max_playing", "behaviour",
              "children": [{"name", ... same keys ...}]}
  reverbs     [{"name", "properties": {"position": value}}]; positions 2, 6-8, 10,
              12-18 are floats, the others integers
  envelope_points  [[position, value, shape], ...] (RIFF "EPRP")
  music       [{"tag", "bytes" (hex), "chunks": [...]}]: music chunks after the body
  riff        knobs for malformed RIFF files: "first_chunk" (a tag written before
              "OBCT"), "extra_chunks" ([[tag, hex bytes]] after the others),
              "form" (form type), "trailing" (hex bytes after the LIST chunk),
              "no_strings" (leave the string table out)

Usage: evproj_writer.py DESCRIPTION.json OUT.fev
       evproj_writer.py --table FIXTURES.json OUT_DIR   (every named description;
       a description with "base" starts from the named one and overrides its keys)
"""

import json
import struct
import sys
from pathlib import Path

FLOAT_REVERB_PLACES = {2, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17, 18}
REVERB_OLD = [3, 4, None, 6, 7, 9, 10, 11, 12, 17, 18, 15]
REVERB_NEW = [5, 16]
REVERB_TAIL = [0, 1, None, 2, 5, 8] + [None] * 8 + [13, 14, None, 16, 19]


def number(value):
    if isinstance(value, str):
        return int(value, 0)
    return value


def u32(value):
    return struct.pack("<I", number(value) & 0xFFFFFFFF)


def f32(value):
    return struct.pack("<f", float(value))


def counted(text):
    data = text.encode() + b"\0"
    return u32(len(data)) + data


class Strings:
    """The RIFF string table: index by first use."""

    def __init__(self):
        self.texts = []

    def index(self, text):
        if text not in self.texts:
            self.texts.append(text)
        return self.texts.index(text)

    def chunk_body(self):
        offsets, data = [], b""
        for text in self.texts:
            offsets.append(len(data))
            data += text.encode() + b"\0"
        return u32(len(self.texts)) + b"".join(u32(o) for o in offsets) + data


class Writer:
    def __init__(self, description):
        self.d = description
        self.version = number(description.get("version", "0x450000"))
        self.riff = description.get("container", "riff") == "riff"
        self.strings = Strings()
        self.name_bytes = 0

    def string_ref(self, text):
        """A name: a counted string before 0x410000, a string index after."""
        if self.version >= 0x410000:
            return u32(self.strings.index(text))
        self.name_bytes += len(text) + 1
        return counted(text)

    def banks(self):
        banks = self.d.get("banks", [])
        languages = max([len(b.get("languages", [{}])) for b in banks] + [1])
        out = u32(len(banks))
        if self.version >= 0x410000:
            out += u32(languages)
        for bank in banks:
            out += u32(bank.get("mode", 0x100))
            if self.version >= 0x140000:
                out += u32(bank.get("max_streams", 0))
            entries = bank.get("languages", [{}])
            if self.version >= 0x3D0000:
                for i in range(languages):
                    entry = entries[i] if i < len(entries) else {}
                    out += struct.pack("<Q", number(entry.get("hash", 0)))
                    if self.version >= 0x410000:
                        ref = entry.get("suffix_ref")
                        out += u32(ref if ref is not None else self.strings.index(entry.get("suffix", "")))
            self.name_bytes += len(bank["name"]) + 1
            out += counted(bank["name"])
        return out

    def category(self, record, root=False):
        out = counted("" if root else record["name"])
        out += f32(record.get("volume", 1.0)) + f32(record.get("pitch", 0.0))
        if self.version >= 0x290000:
            out += u32(record.get("max_playing", 0)) + u32(record.get("behaviour", 0))
        children = record.get("children", [])
        out += u32(len(children))
        for child in children:
            out += self.category(child)
        return out

    def reverb(self, record):
        properties = {int(k): v for k, v in record.get("properties", {}).items()}

        def values(places):
            out = b""
            for place in places:
                value = properties.get(place, 0) if place is not None else 0
                out += f32(value) if place in FLOAT_REVERB_PLACES else u32(value)
            return out

        out = counted(record["name"]) + values(REVERB_OLD)
        if self.version >= 0x1C0000:
            out += values(REVERB_NEW)
        return out + values(REVERB_TAIL)

    def music_chunk(self, chunk):
        tag = chunk["tag"].encode()
        if self.version < 0x300000:
            tag = tag[::-1]
        body = bytes.fromhex(chunk.get("bytes", ""))
        for inner in chunk.get("chunks", []):
            body += self.music_chunk(inner)
        return u32(len(body) + 8) + tag + body

    def body(self):
        out = b""
        if self.version >= 0x190000:
            self.name_bytes += len(self.d.get("name", "")) + 1
            out += counted(self.d.get("name", ""))
        out += self.banks()
        out += self.category(self.d.get("categories", {}), root=True)
        out += u32(0)  # groups
        if self.version >= 0x2E0000:
            out += u32(0)  # sound-definition properties
        out += u32(0)  # sound definitions
        if self.version >= 0x150000:
            reverbs = self.d.get("reverbs", [])
            out += u32(len(reverbs)) + b"".join(self.reverb(r) for r in reverbs)
        for chunk in self.d.get("music", []):
            out += self.music_chunk(chunk)
        return out

    def object_counts(self, legacy):
        if "object_counts" in self.d:
            pairs = self.d["object_counts"]
        else:
            pairs = [[0, 1]]
            if self.name_bytes:
                pairs.append([19, self.name_bytes])
        return u32(len(pairs)) + b"".join(u32(i) + u32(c) for i, c in pairs)

    def write(self):
        body = self.body()
        return self.riff_file(body) if self.riff else self.fev1_file(body)

    def fev1_file(self, body):
        out = b"FEV1" + u32(self.version)
        if self.version >= 0x2E0000:
            out += u32(self.d.get("pool_bytes", 0))
        if self.version >= 0x320000:
            out += u32(0)
        if self.version >= 0x400000:
            out += self.object_counts(legacy=True)
        return out + body

    def riff_file(self, body):
        knobs = self.d.get("riff", {})
        chunks = []
        if "first_chunk" in knobs:
            chunks.append(chunk(knobs["first_chunk"], b""))
        chunks.append(chunk("OBCT", self.object_counts(legacy=False)))
        chunks.append(chunk("LGCY", u32(self.d.get("pool_bytes", 0)) + u32(0) + body))
        if "envelope_points" in self.d:
            points = self.d["envelope_points"]
            chunks.append(chunk("EPRP", u32(len(points)) + b"".join(u32(v) for p in points for v in p)))
        if self.version >= 0x410000 and not knobs.get("no_strings"):
            chunks.append(chunk("STRR", self.strings.chunk_body()))
        if "languages" in self.d:
            names = self.d["languages"]["names"]
            chunks.append(chunk("LANG", u32(len(names)) + b"".join(counted(n) for n in names)
                                + u32(self.d["languages"].get("default", 0))))
        for tag, data in knobs.get("extra_chunks", []):
            chunks.append(chunk(tag, bytes.fromhex(data)))
        form = chunk("FMT ", u32(self.version)) + chunk("LIST", b"PROJ" + b"".join(chunks))
        form += bytes.fromhex(knobs.get("trailing", ""))
        return b"RIFF" + u32(len(form) + 4) + knobs.get("form", "FEV ").encode() + form


def chunk(tag, body):
    padding = b"\0" if len(body) % 2 else b""
    return tag.encode() + u32(len(body)) + body + padding


def write_project(description):
    return Writer(description).write()


def resolve(table, name, seen=()):
    description = dict(table[name])
    base = description.pop("base", None)
    if base:
        if base in seen:
            raise ValueError("description %s is its own base" % name)
        merged = resolve(table, base, seen + (name,))
        merged.update(description)
        description = merged
    return description


def main(argv):
    if len(argv) == 4 and argv[1] == "--table":
        table = json.loads(Path(argv[2]).read_text())
        out = Path(argv[3])
        out.mkdir(parents=True, exist_ok=True)
        for name in table:
            (out / (name + ".fev")).write_bytes(write_project(resolve(table, name)))
        return 0
    if len(argv) == 3:
        Path(argv[2]).write_bytes(write_project(json.loads(Path(argv[1]).read_text())))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
