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
  groups      [{"name", "properties": [user property], "groups": [...], "events": [event]}]
  event       {"name", "guid" ("{8-4-4-4-12}"), "template_flags", "volume", "pitch",
              "pitch_random", "volume_random", "priority", "max_playbacks", "steal_priority",
              "mode", "min_distance", "max_distance", "distance_filter", "filter_frequency",
              "music" (files before 0xF0000), "state_flags", "speaker_levels" ([8]),
              "cone" ([inside, outside, volume]), "behaviour", "doppler", "reverb_dry",
              "reverb_wet", "spread", "fade_in", "fade_out", "spawn_intensity",
              "spawn_random", "pan_level", "position_min", "position_max",
              "categories" ([path]), "sound" (the one sound of a simple event:
              {"flags", "definition" (name), "start", "length", "chained", "play_mode",
              "value_g", "set", "value_d", "value_e", "value_f", "value_a", "value_b",
              "value_c", "use_a", "use_b"}; start, length and the values b, c, e
              and f are written as floats when given as floats),
              or, for a complex event, "layers": [layer], "parameters": [parameter]
              and "properties": [user property]
  layer       {"flags", "priority", "parameter" (index; left out: none),
              "parameter_name" (files before 0x270000), "sounds": [sound as above,
              without "flags"], "envelopes": [envelope]}
  envelope    {"parent" (index), "id", "parent_id" (before 0x270000), "name",
              "dsp_index", "flags", "flags2", "points" ([[position, value, shape]],
              or indices into "envelope_points" from 0x410000), "parameter", "mapping"}
  parameter   {"name", "velocity", "minimum", "maximum", "flags", "loop_mode"
              (before 0x100000), "seek_speed", "envelopes", "sustain": [points]}
  user property  {"name", "type" (0 int, 1 float, 2 text, other), "value"}
  sounddef_properties  [{"play_mode", "spawn_min", "spawn_max", "spawn_rate",
              "max_spawned", "volume", "volume_amount_form", "volume_min", "volume_max",
              "volume_amount", "pitch", "pitch_amount_form", "pitch_min", "pitch_max",
              "pitch_amount", "sharing", "position_min", "position_max", "interval_min",
              "interval_max", "play_limit"}]
  sounddefs   [{"name", "properties" (index, or a record before 0x2E0000),
              "entries": [{"kind", "weight", "oscillator", "frequency", "wave",
              "bank" (name), "subsound", "extra"}]}]
  reverbs     [{"name", "properties": {"position": value}}]; positions 2, 6-8, 10,
              12-18 are floats, the others integers
  envelope_points  [[position, value, shape], ...] (RIFF "EPRP")
  bulk_events N: adds a group "bulk" of N one-shot events "e0".."e<N-1>" with GUIDs
  music       [{"tag", "bytes" (hex), "chunks": [...]}]: raw music chunks after the body
  composition the music data, written as one "comp" chunk after the body:
              {"cues": [{"name", "id"}], "parameters": [{"id", "name"}],
              "scenes": [{"id", "pairs": [[cue, theme]]}],
              "themes": [{"id", "start_mode", "transition", "sync", "delay", "crossfade",
              "members": [segment], "entries": [segment or [segment, condition]]}],
              "timelines": [id], "segments": [{"id", "theme", "timeline", "signature": [beats, unit],
              "tempo", "length", "sync_beats", "selection", "samples": [[bank name, subsound]]}],
              "links": [{"id", "target", "sync", "condition"}], "segment_links": [[segment, [link]]],
              "sample_files": {"strings": [...], "map": [[segment, sample, string]]},
              "settings": [volume, reverb level], "extra": [{"tag", "bytes"}] (raw chunks at the
              end of the run); knobs for broken files: "tags": {"tag": "replacement"},
              "counts": {"header tag": count}, "extra_entl_names": n (a name block n bytes
              longer than written), "forward_tags" (reading order in old files)}
  condition   none, {"parameter", "op", "negate", "a", "b"}, {"state", "theme", "cue"},
              {"constant"} or {"tag", "bytes"} (a raw body)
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


def word(value):
    """A 32-bit field: a float when written as one, else an integer."""
    return f32(value) if isinstance(value, float) else u32(value)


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
        self.d = dict(description)
        if "bulk_events" in self.d:
            events = [{"name": "e%d" % i, "guid": "{%08x-0000-0000-0000-%012x}" % (0xB0000000 + i, i),
                       "sound": {"definition": self.d.get("sounddefs", [{}])[0].get("name", "")}}
                      for i in range(number(self.d["bulk_events"]))]
            self.d["groups"] = self.d.get("groups", []) + [{"name": "bulk", "events": events}]
        self.version = number(description.get("version", "0x450000"))
        self.riff = description.get("container", "riff") == "riff"
        self.strings = Strings()
        self.name_bytes = 0
        self.composition = self.d.get("composition", {})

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

    def user_property(self, record):
        self.name_bytes += len(record["name"]) + 1
        out = counted(record["name"]) + u32(record.get("type", 0))
        kind = record.get("type", 0)
        if kind == 0:
            out += u32(record.get("value", 0))
        elif kind == 1:
            out += f32(record.get("value", 0.0))
        elif kind == 2:
            out += counted(record.get("value", ""))
        return out

    def group(self, record):
        v = self.version
        out = self.name_field(record.get("name", ""))
        if v >= 0x170000:
            properties = record.get("properties", [])
            out += u32(len(properties)) + b"".join(self.user_property(p) for p in properties)
        groups, events = record.get("groups", []), record.get("events", [])
        out += u32(len(groups)) + u32(len(events))
        out += b"".join(self.group(g) for g in groups)
        return out + b"".join(self.event(e) for e in events)

    def name_field(self, text):
        if self.version >= 0x410000:
            return u32(self.strings.index(text))
        self.name_bytes += len(text) + 1
        return counted(text)

    def event(self, e):
        v = self.version
        out = b""
        flags = number(e.get("template_flags", 8 if "layers" in e else 0))
        if v >= 0x340000:
            out += u32(flags)
        out += self.name_field(e.get("name", ""))
        if v >= 0x3A0000:
            out += guid_bytes(e.get("guid", ""))
        out += f32(e.get("volume", 1.0)) + f32(e.get("pitch", 0.0))
        if v >= 0x1B0000:
            out += f32(e.get("pitch_random", 0.0))
        if v >= 0x200000:
            out += f32(e.get("volume_random", 0.0))
        if v >= 0xA0000:
            out += u32(e.get("priority", 128))
        out += u32(e.get("max_playbacks", 1))
        if v >= 0x380000:
            out += u32(e.get("steal_priority", 10000))
        out += u32(e.get("mode", 0x10)) + f32(e.get("min_distance", 1.0)) + f32(e.get("max_distance", 10000.0))
        if v >= 0x450000:
            out += u32(e.get("distance_filter", 0)) + f32(e.get("filter_frequency", 1500.0))
        out += u32(e.get("music", 0) if v < 0xF0000 else e.get("state_flags", 0))
        if v >= 0x90000:
            levels = e.get("speaker_levels", [1.0, 1.0, 0, 0, 0, 0, 0, 0])
            out += b"".join(f32(x) for x in levels)
            out += b"".join(f32(x) for x in e.get("cone", [360.0, 360.0, 1.0]))
        if v >= 0xB0000:
            out += u32(e.get("behaviour", 1)) + f32(e.get("doppler", 1.0))
            if v >= 0x1C0000:
                out += f32(e.get("reverb_dry", 0.0))
            out += f32(e.get("reverb_wet", 0.0))
            if v >= 0x120000:
                out += f32(e.get("spread", 0.0))
                if v >= 0x130000:
                    out += u32(e.get("fade_in", 0)) + u32(e.get("fade_out", 0))
                    if v >= 0x160000:
                        if v >= 0x2B0000:
                            out += f32(e.get("spawn_intensity", 1.0))
                        if v >= 0x2D0000:
                            out += f32(e.get("spawn_random", 0.0))
                        out += f32(e.get("pan_level", 1.0))
                        if v >= 0x440000:
                            out += u32(e.get("position_min", 0))
                        if v >= 0x280000:
                            out += u32(e.get("position_max", 0))
        out += self.complex_record(e) if "layers" in e else self.simple_sound(e.get("sound", {}))
        categories = e.get("categories", [])
        out += u32(len(categories)) + b"".join(counted(c) for c in categories)
        return out

    def simple_sound(self, sound):
        return u32(sound.get("flags", 0)) + self.sound_record(sound)

    def sound_record(self, sound):
        v = self.version
        definition = sound.get("definition", "")
        if v < 0x270000:
            out = counted(definition)
        else:
            names = [d["name"] for d in self.d.get("sounddefs", [])]
            out = struct.pack("<H", names.index(definition) if definition in names else number(sound.get("index", 0)))
        out += word(sound.get("start", 0)) + word(sound.get("length", 0))
        if v >= 0x1E0000:
            out += u32(sound.get("chained", 0))
        out += u32(sound.get("play_mode", 1))
        if v >= 0x1F0000:
            out += u32(sound.get("value_g", 0xFFFFFFFF))
        out += u32(sound.get("set", 0)) + f32(sound.get("value_d", -1.0))
        if v >= 0x240000:
            out += word(sound.get("value_e", 0))
        out += word(sound.get("value_f", 0))
        if v < 0x340000:
            out += u32(0) + u32(0)
        out += f32(sound.get("value_a", 1.0)) + word(sound.get("value_b", 0)) + word(sound.get("value_c", 0))
        if v >= 0x180000:
            out += u32(sound.get("use_a", 0)) + u32(sound.get("use_b", 0))
        return out

    def complex_record(self, e):
        layers, parameters = e.get("layers", []), e.get("parameters", [])
        out = u32(len(layers)) + b"".join(self.layer(layer) for layer in layers)
        out += u32(len(parameters)) + b"".join(self.parameter(p) for p in parameters)
        properties = e.get("properties", [])
        return out + u32(len(properties)) + b"".join(self.user_property(p) for p in properties)

    def layer(self, record):
        v = self.version
        out = counted(record.get("name", "layer")) if v < 0x270000 else b""
        flags = number(record.get("flags", 0))
        out += struct.pack("<H", flags) if v >= 0x1D0000 else u32(flags & 2)
        if v >= 0x250000:
            out += struct.pack("<h", record.get("priority", -1))
        parameter = record.get("parameter")
        if v >= 0x270000:
            out += struct.pack("<H", 0xFFFF if parameter is None else parameter)
        else:
            name = record.get("parameter_name", "")
            out += u32(len(name) + 1) + name.encode() + b"\0" if name else u32(0)
        sounds, envelopes = record.get("sounds", []), record.get("envelopes", [])
        pack = (lambda n: struct.pack("<H", n)) if v >= 0x1D0000 else u32
        out += pack(len(sounds)) + pack(len(envelopes))
        out += b"".join(self.sound_record(s) for s in sounds)
        return out + b"".join(self.envelope(env) for env in envelopes)

    def envelope(self, record):
        v = self.version
        if v < 0x270000:
            out = counted(record.get("id", "")) + counted(record.get("parent_id", ""))
        else:
            out = struct.pack("<i", record.get("parent", -1))
        name = record.get("name", "")
        out += counted(name) if name else u32(0)
        out += struct.pack("<i", record.get("dsp_index", -1))
        if v >= 0x260000:
            out += u32(record.get("flags", 0))
        if v >= 0x390000:
            out += u32(record.get("flags2", 0))
        points = record.get("points", [])
        out += u32(len(points))
        for point in points:
            if v >= 0x410000:
                out += u32(point)
            else:
                out += f32(point[0]) + f32(point[1]) + (u32(point[2] if len(point) > 2 else 1) if v >= 0xD0000 else b"")
        out += u32(record.get("parameter", 0))
        if v >= 0x1A0000:
            out += u32(record.get("mapping", 0))
        return out

    def parameter(self, p):
        v = self.version
        out = u32(self.strings.index(p.get("name", ""))) if v >= 0x410000 else counted(p.get("name", ""))
        if v < 0x120000:
            out += u32(0) + u32(0)
        out += f32(p.get("velocity", 0.0)) + f32(p.get("minimum", 0.0)) + f32(p.get("maximum", 1.0))
        flags = number(p.get("flags", 0))
        if v >= 0x100000:
            out += u32(flags)
        else:
            out += u32(flags & 1)
            if v >= 0xB0000:
                out += u32(p.get("loop_mode", 3))
        if v >= 0x120000:
            out += f32(p.get("seek_speed", 0.0))
        out += u32(p.get("envelopes", 0))
        if v >= 0xC0000:
            sustain = p.get("sustain", [])
            out += u32(len(sustain)) + b"".join(f32(x) for x in sustain)
        return out

    def sounddef_properties(self, p):
        v = self.version
        out = u32(p.get("play_mode", 0))
        if 0x220000 <= v <= 0x25FFFF:
            out += f32(p.get("spawn_rate", 0.0))
        else:
            out += u32(p.get("spawn_min", 0)) + u32(p.get("spawn_max", 0))
        out += u32(p.get("max_spawned", 1)) + f32(p.get("volume", 1.0))
        if v >= 0x1B0000:
            out += u32(p.get("volume_amount_form", 1))
        out += f32(p.get("volume_min", 1.0)) + f32(p.get("volume_max", 1.0))
        if v >= 0x1B0000:
            out += f32(p.get("volume_amount", 1.0))
        out += f32(p.get("pitch", 0.0))
        if v >= 0x1B0000:
            out += u32(p.get("pitch_amount_form", 1))
        out += f32(p.get("pitch_min", 0.0)) + f32(p.get("pitch_max", 0.0))
        if v >= 0x1B0000:
            out += f32(p.get("pitch_amount", 0.0))
        if v >= 0x3C0000:
            out += u32(p.get("sharing", 0))
        if v >= 0x440000:
            out += f32(p.get("position_min", 0.0))
        if v >= 0x2A0000:
            out += f32(p.get("position_max", 0.0))
        if v >= 0x3E0000:
            out += struct.pack("<HH", p.get("interval_min", 0), p.get("interval_max", 0))
        if v >= 0x3F0000:
            out += struct.pack("<H", p.get("play_limit", 0))
        return out

    def sounddef(self, d):
        v = self.version
        if v < 0x410000:
            out = counted(d["name"])
        else:
            out = u32(self.strings.index(d["name"]))
        properties = d.get("properties", 0)
        out += self.sounddef_properties(properties) if v < 0x2E0000 else u32(properties)
        entries = d.get("entries", [])
        out += u32(len(entries))
        banks = [b["name"] for b in self.d.get("banks", [])]
        for entry in entries:
            kind = entry.get("kind", 0)
            out += u32(kind)
            if v >= 0xE0000:
                out += u32(entry.get("weight", 100))
            if kind == 1:
                out += u32(entry.get("oscillator", 0)) + f32(entry.get("frequency", 440.0))
            elif kind == 0:
                out += counted(entry.get("wave", "wave"))
                bank = entry.get("bank", banks[0] if banks else "")
                out += counted(bank) if v < 0x410000 else u32(banks.index(bank) if bank in banks else number(bank))
                out += u32(entry.get("subsound", 0))
                if v >= 0x80000:
                    out += u32(entry.get("extra", 0))
        return out

    def music_chunk(self, chunk):
        tag = chunk["tag"].encode()
        if self.version < 0x300000:
            tag = tag[::-1]
        body = bytes.fromhex(chunk.get("bytes", ""))
        for inner in chunk.get("chunks", []):
            body += self.music_chunk(inner)
        return u32(len(body) + 8) + tag + body

    def mchunk(self, tag, body):
        """A music chunk: size with header, tag (reversed before 0x300000)."""
        tag = self.composition.get("tags", {}).get(tag, tag).encode()
        if self.version < 0x300000 and not self.composition.get("forward_tags"):
            tag = tag[::-1]
        return u32(len(body) + 8) + tag + body

    def condition(self, c):
        if not c:
            return self.mchunk("cond", b"")
        if "parameter" in c:
            inner = self.mchunk("cprm", bytes([c.get("op", 0), c.get("negate", 0)]) + u32(c["parameter"])
                                + f32(c.get("a", 0.0)) + f32(c.get("b", 0.0)))
        elif "state" in c:
            inner = self.mchunk("cms ", bytes([c["state"]]) + u32(c.get("theme", 0)) + u32(c.get("cue", 0)))
        elif "constant" in c:
            inner = self.mchunk("cc  ", bytes([c["constant"]]))
        else:
            inner = self.mchunk(c["tag"], bytes.fromhex(c.get("bytes", "")))
        return self.mchunk("cond", inner)

    def entity_list(self, entities):
        names = b"".join(e.get("name", "").encode() + b"\0" for e in entities)
        claimed = len(names) + self.composition.get("extra_entl_names", 0)
        return self.mchunk("entl", struct.pack("<HH", len(entities), claimed)
                           + b"".join(u32(e["id"]) for e in entities) + names)

    def sample_ref(self, sample):
        name = sample[0].encode()
        return u32(len(name)) + name + u32(sample[1])

    def segment(self, g):
        v = self.version
        out = u32(g["id"]) + u32(g.get("theme", 0))
        if v >= 0x350000:
            out += u32(g.get("timeline", 0))
        samples = g.get("samples", [])
        if v < 0x330000:
            out += self.sample_ref(samples[0] if samples else ["", 0])
        beats, unit = g.get("signature", [4, 4])
        out += bytes([beats, unit]) + f32(g.get("tempo", 120.0)) + f32(g.get("length", 1.0))
        out += u32(g.get("sync_beats", 0))
        if v >= 0x330000:
            listing = self.mchunk("smph", bytes([g.get("selection", 0)]) + u32(len(samples)))
            listing += b"".join(self.mchunk("smp ", self.sample_ref(x)) for x in samples)
            out += self.mchunk("smps", listing)
        return self.mchunk("sgmd", out)

    def theme(self, t):
        out = u32(t["id"]) + bytes([t.get("start_mode", 0), t.get("transition", 1), t.get("sync", 0)])
        out += u32(t.get("delay", 0))
        if self.version >= 0x350000:
            out += u32(t.get("crossfade", 2000))
        members = t.get("members", [])
        entries = [e if isinstance(e, list) else [e, None] for e in t.get("entries", [])]
        out += struct.pack("<H", len(members)) + b"".join(u32(m) for m in members)
        out += struct.pack("<H", len(entries)) + b"".join(u32(e[0]) for e in entries)
        return self.mchunk("thm ", self.mchunk("thmd", out) + b"".join(self.condition(e[1]) for e in entries))

    def link(self, k):
        out = u32(k["id"]) + u32(k["target"])
        if self.version >= 0x3B0000:
            out += u32(k.get("sync", 4))
        return self.mchunk("lnk ", self.mchunk("lnkd", out) + self.condition(k.get("condition")))

    def sample_files(self, files):
        strings = [text.encode() + b"\0" for text in files.get("strings", [])]
        table = u32(len(strings)) + b"".join(u32(0) for _ in strings) + u32(sum(map(len, strings))) + b"".join(strings)
        mapping = files.get("map", [])
        return self.mchunk("smpf", self.mchunk("str ", table) + self.mchunk(
            "smpm", u32(len(mapping)) + b"".join(u32(a) + u32(b) + u32(c) for a, b, c in mapping)))

    def composition_chunk(self):
        c = self.composition
        def counted_run(header, record, items, write):
            count = c.get("counts", {}).get(header, len(items))
            return self.mchunk(header, struct.pack("<H", count)) + b"".join(write(i) for i in items)
        out = b""
        if "cues" in c:
            out += self.mchunk("cues", self.entity_list(c["cues"]))
        if "parameters" in c:
            params = c["parameters"]
            body = counted_run("prmh", "prmd", params, lambda p: self.mchunk("prmd", u32(p["id"])))
            out += self.mchunk("prms", body + self.entity_list(params))
        if "scenes" in c:
            out += self.mchunk("scns", counted_run("scnh", "scnd", c["scenes"], lambda sc: self.mchunk(
                "scnd", u32(sc["id"]) + struct.pack("<H", len(sc["pairs"]))
                + b"".join(u32(a) + u32(b) for a, b in sc["pairs"]))))
        if "themes" in c:
            out += self.mchunk("thms", counted_run("thmh", "thm ", c["themes"], self.theme))
        if "timelines" in c:
            out += self.mchunk("tlns", counted_run("tlnh", "tlnd", c["timelines"], lambda t: self.mchunk("tlnd", u32(t))))
        if "segments" in c:
            body = counted_run("sgmh", "sgmd", c["segments"], self.segment)
            if "sample_files" in c:
                body += self.sample_files(c["sample_files"])
            out += self.mchunk("sgms", body)
        if "links" in c:
            lists = c.get("segment_links", [])
            body = counted_run("lnkh", "lnk ", c["links"], self.link)
            body += counted_run("lfsh", "lfsd", lists, lambda e: self.mchunk(
                "lfsd", u32(e[0]) + struct.pack("<H", len(e[1])) + b"".join(u32(x) for x in e[1])))
            out += self.mchunk("lnks", body)
        if "settings" in c:
            out += self.mchunk("sett", f32(c["settings"][0]) + f32(c["settings"][1]))
        for extra in c.get("extra", []):
            out += self.mchunk(extra["tag"], bytes.fromhex(extra.get("bytes", "")))
        return self.mchunk("comp", out)

    def body(self):
        out = b""
        if self.version >= 0x190000:
            self.name_bytes += len(self.d.get("name", "")) + 1
            out += counted(self.d.get("name", ""))
        out += self.banks()
        out += self.category(self.d.get("categories", {}), root=True)
        groups = self.d.get("groups", [])
        out += u32(len(groups)) + b"".join(self.group(g) for g in groups)
        if self.version >= 0x2E0000:
            records = self.d.get("sounddef_properties", [])
            out += u32(len(records)) + b"".join(self.sounddef_properties(r) for r in records)
        definitions = self.d.get("sounddefs", [])
        out += u32(len(definitions)) + b"".join(self.sounddef(d) for d in definitions)
        if self.version >= 0x150000:
            reverbs = self.d.get("reverbs", [])
            out += u32(len(reverbs)) + b"".join(self.reverb(r) for r in reverbs)
        if self.composition:
            out += self.composition_chunk()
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
            chunks.append(chunk("EPRP", u32(len(points)) + b"".join(word(v) for p in points for v in p)))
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


def guid_bytes(text):
    """16 bytes of a GUID written {8-4-4-4-12}: u32, u16, u16, then 8 bytes in text order."""
    if not text:
        return b"\0" * 16
    digits = text.strip("{}").split("-")
    return (struct.pack("<IHH", int(digits[0], 16), int(digits[1], 16), int(digits[2], 16))
            + bytes.fromhex(digits[3] + digits[4]))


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
