#!/usr/bin/env python3
"""Writes an ANM, RIG or SDC game data file from a JSON description, for tests and trials.

    gamedata_writer.py anm|rig|sdc DESCRIPTION.json OUT [--tag TAG] [--size-delta N]
                       [--cut-deflate N] [--drop-payload N] [--trailing-zeros N]

The container: the 4-byte tag ("ANM " or "RIG "), u32 inflated payload size,
u32 deflated size, then the payload as one raw deflate stream. Everything is
little-endian. An SDC file (structured document) follows its header stream
with one raw deflate stream per section, at the section's offset counted from
the end of the header stream; the options apply to the header stream.

--tag replaces the tag; --size-delta adds N to the inflated size written in
the header; --cut-deflate leaves the last N bytes of the deflate stream out;
--drop-payload leaves the last N bytes of the payload out (the header agrees);
--trailing-zeros appends N zero bytes to the payload that the header does not
count, so the file inflates far beyond its stated size.

ANM description:
  {"start": 0.0, "duration": 2.0, "encoding": 0|1|2, "count": N (default: the
   curves written),
   "joints": [{"joint": J, "curves": [{"attr": A, CURVE}]}],
   "meshes": [{"mesh": M, "visibility": {CURVE} (optional),
               "subsets": [{"subset": S, CURVE}]}]}
  CURVE is {"constant": V} (one key) or {"offset": O, "scale": S,
  "keys": [[TIME_CODE, VALUE], ...]}: VALUE is a float for encoding 0 and a
  u16 (encoding 1) or byte code (any other encoding) otherwise. Offset and
  scale are written only for encodings other than 0. Joint curves use the
  file's encoding, visibility curves encoding 2.

RIG description:
  {"joints": [{"name": N, "loc": [3], "rot": [3], "scale": [3], "parent": P}],
   "meshes": [{"flags": F, "skin": [joint, ...] (its count is written always,
               its entries only when flags bit 1 is set), "skin_count": N
               (overrides the count), "subsets": [{"name": N, "visible": B,
               "reserved": R, "dominant": D, "sort": F, "min": [3], "max": [3],
               "indices": [...]}], "attrs": [[use, components], ...],
               "vertices": [float, ...] or "vertex_count": N with zeros}]}

SDC description:
  {"styles": [{"name": N, "width": W (of 255), "align": A, "advances": B,
               "before": F, "after": F, "color": RGBA (red in the low byte),
               "font": SLOT, "sizes": [[SCREEN_HEIGHT, SIZE], ...]}],
   "sections": [{"speed": F, "deferred": B, "before": F, "size_delta": N
                 (added to the stated size), "blocks": [BLOCK, ...]}]}
  BLOCK is {"style": S, "text": T}, {"style": S, "raw_text": T} (its latin-1
  bytes as they stand), {"style": S, "image": I} or {"style": S,
  "names": [N, ...], "label": L, "searchable": B, "offsets": [...] (replaces
  the true offsets), "raw_names": T (replaces the names' bytes)}; {"style": S, "type": K} writes a bare block of type K.
  The header is: style count (u8); per style its name (u16 length and bytes),
  width, alignment, advances (u8 each), space before and after (f32), colour
  (u32), font slot and size count (u8 each), then {u16 height, u16 size}
  pairs; section count (u16); 17 bytes per section: speed (f32), deferred
  (u8), space before (f32), offset and inflated size (u32). A section inflates
  to its block count (u16) and its blocks: style and type (u8 each), then for
  text a u16 length and the bytes, for an image a u16 slot, for names the
  searchable byte, the label (u16 length and bytes), the name count and the
  names' byte size (u32 each), the zero-terminated names and a u32 offset per
  name. In texts, labels and names a character below 255 is its own byte;
  any other is the byte 255 and then its code as a big-endian u16.
"""
import argparse
import json
import struct
import sys
import zlib


def anm_curve(curve, encoding):
    if "constant" in curve:
        return struct.pack("<HHf", 1, 0, curve["constant"])
    keys = curve.get("keys", [])
    out = struct.pack("<H", len(keys))
    if encoding != 0:
        out += struct.pack("<ff", curve.get("offset", 0.0), curve.get("scale", 1.0))
    value_format = {0: "<f", 1: "<H"}.get(encoding, "<B")
    for time_code, value in keys:
        out += struct.pack("<H", time_code) + struct.pack(value_format, value)
    return out


def anm_payload(d):
    encoding = d.get("encoding", 0)
    body = b""
    written = 0
    joints = d.get("joints", [])
    body += struct.pack("<H", len(joints))
    for group in joints:
        curves = group.get("curves", [])
        body += struct.pack("<HB", group["joint"], len(curves))
        for curve in curves:
            body += struct.pack("<B", curve["attr"]) + anm_curve(curve, encoding)
            written += 1
    meshes = d.get("meshes", [])
    body += struct.pack("<H", len(meshes))
    for group in meshes:
        visibility = group.get("visibility")
        body += struct.pack("<BB", group["mesh"], 1 if visibility is not None else 0)
        if visibility is not None:
            body += anm_curve(visibility, 2)
            written += 1
        subsets = group.get("subsets", [])
        body += struct.pack("<H", len(subsets))
        for curve in subsets:
            body += struct.pack("<H", curve["subset"]) + anm_curve(curve, 2)
            written += 1
    header = struct.pack("<ffBI", d.get("start", 0.0), d.get("duration", 1.0), encoding, d.get("count", written))
    return header + body


def rig_string(text):
    raw = text.encode("utf-8")
    return struct.pack("<H", len(raw)) + raw


def rig_payload(d):
    joints = d.get("joints", [])
    out = struct.pack("<H", len(joints))
    for joint in joints:
        out += rig_string(joint.get("name", ""))
        out += struct.pack("<3f", *joint.get("loc", [0, 0, 0]))
        out += struct.pack("<3f", *joint.get("rot", [0, 0, 0]))
        out += struct.pack("<3f", *joint.get("scale", [1, 1, 1]))
        out += struct.pack("<H", joint.get("parent", 0xFFFF))
    meshes = d.get("meshes", [])
    out += struct.pack("<B", len(meshes))
    for mesh in meshes:
        flags = mesh.get("flags", 0)
        skin = mesh.get("skin", [])
        out += struct.pack("<BH", flags, mesh.get("skin_count", len(skin)))
        if flags & 2:
            out += struct.pack("<%dH" % len(skin), *skin)
        subsets = mesh.get("subsets", [])
        out += struct.pack("<H", len(subsets))
        for s in subsets:
            out += rig_string(s.get("name", ""))
            out += struct.pack("<BHHf", s.get("visible", 1), s.get("reserved", 0), s.get("dominant", 0), s.get("sort", 0.0))
            out += struct.pack("<3f", *s.get("min", [0, 0, 0])) + struct.pack("<3f", *s.get("max", [0, 0, 0]))
            indices = s.get("indices", [])
            out += struct.pack("<H", s.get("index_count", len(indices))) + struct.pack("<%dH" % len(indices), *indices)
        attrs = mesh.get("attrs", [])
        out += struct.pack("<B", len(attrs))
        for use, components in attrs:
            out += struct.pack("<BB", use, components)
        components = sum(c for _, c in attrs)
        if "vertices" in mesh:
            vertices = mesh["vertices"]
            count = len(vertices) // components if components else 0
            out += struct.pack("<I", mesh.get("vertex_count", count)) + struct.pack("<%df" % len(vertices), *vertices)
        else:
            count = mesh.get("vertex_count", 0)
            out += struct.pack("<I", count) + bytes(4 * components * count)
    return out


def sdc_bytes(text):
    out = bytearray()
    for character in text:
        code = ord(character)
        out += bytes([code]) if code < 255 else b"\xff" + struct.pack(">H", code)
    return bytes(out)


def sdc_text(text, raw=False):
    data = text.encode("latin-1") if raw else sdc_bytes(text)
    return struct.pack("<H", len(data)) + data


def sdc_header(d, section_records):
    styles = d.get("styles", [])
    out = struct.pack("<B", len(styles))
    for st in styles:
        sizes = st.get("sizes", [[0, 16]])
        out += sdc_text(st.get("name", ""))
        out += struct.pack("<BBBffIBB", st.get("width", 255), st.get("align", 1), st.get("advances", 1),
                           st.get("before", 0.0), st.get("after", 1.0), st.get("color", 0xFFFFFFFF),
                           st.get("font", 0), len(sizes))
        for height, size in sizes:
            out += struct.pack("<HH", height, size)
    out += struct.pack("<H", len(section_records))
    return out + b"".join(section_records)


def sdc_block(block):
    out = struct.pack("<B", block.get("style", 0))
    if "text" in block:
        return out + struct.pack("<B", 0) + sdc_text(block["text"])
    if "raw_text" in block:
        return out + struct.pack("<B", 0) + sdc_text(block["raw_text"], raw=True)
    if "image" in block:
        return out + struct.pack("<BH", 1, block["image"])
    if "names" in block:
        names = b""
        offsets = []
        for name in block["names"]:
            offsets.append(len(names))
            names += sdc_bytes(name) + b"\0"
        offsets = block.get("offsets", offsets)
        if "raw_names" in block:
            names = block["raw_names"].encode("latin-1")
        out += struct.pack("<BB", 2, block.get("searchable", 1)) + sdc_text(block.get("label", ""))
        out += struct.pack("<II", len(offsets), len(names)) + names
        return out + struct.pack("<%dI" % len(offsets), *offsets)
    return out + struct.pack("<B", block.get("type", 3))


def sdc_sections(d):
    records = []
    streams = b""
    for section in d.get("sections", []):
        blocks = section.get("blocks", [])
        payload = struct.pack("<H", len(blocks)) + b"".join(sdc_block(b) for b in blocks)
        records.append(struct.pack("<fBfII", section.get("speed", 0.0), section.get("deferred", 0),
                                   section.get("before", 0.0), len(streams),
                                   len(payload) + section.get("size_delta", 0)))
        streams += deflate(payload, 0)
    return records, streams


def deflate(payload, trailing_zeros):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = [compressor.compress(payload)]
    chunk = bytes(1 << 20)
    while trailing_zeros > 0:
        part = min(trailing_zeros, len(chunk))
        out.append(compressor.compress(chunk[:part]))
        trailing_zeros -= part
    out.append(compressor.flush())
    return b"".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["anm", "rig", "sdc"])
    parser.add_argument("description")
    parser.add_argument("out")
    parser.add_argument("--tag")
    parser.add_argument("--size-delta", type=int, default=0)
    parser.add_argument("--cut-deflate", type=int, default=0)
    parser.add_argument("--drop-payload", type=int, default=0)
    parser.add_argument("--trailing-zeros", type=int, default=0)
    args = parser.parse_args()
    with open(args.description, encoding="utf-8") as f:
        description = json.load(f)
    sections = b""
    if args.kind == "sdc":
        records, sections = sdc_sections(description)
        payload = sdc_header(description, records)
    else:
        payload = anm_payload(description) if args.kind == "anm" else rig_payload(description)
    if args.drop_payload:
        payload = payload[:-args.drop_payload]
    stream = deflate(payload, args.trailing_zeros)
    if args.cut_deflate:
        stream = stream[:-args.cut_deflate]
    tag = (args.tag or {"anm": "ANM ", "rig": "RIG ", "sdc": "SDC "}[args.kind]).encode("ascii")
    with open(args.out, "wb") as f:
        f.write(tag + struct.pack("<II", len(payload) + args.size_delta, len(stream)) + stream + sections)


if __name__ == "__main__":
    sys.exit(main())
