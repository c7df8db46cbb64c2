#!/usr/bin/env python3
"""Writes sound banks of both layouts from WAV files, for the kit's tests,
its fuzz seeds and people trying the readers.

    bank_writer.py DESCRIPTION.json OUT.fsb
    bank_writer.py LIST.json        a list of descriptions, each with its "out" path

DESCRIPTION describes the bank:
  layout        "fsb4" or "fsb5"
  version       fsb4: format version (0x40000); fsb5: header version (1)
  long_header   fsb5 version 0 only: the 64-byte header with an extra word at 36
  format        "pcm8", "pcm16", "float", "ima" or "mpeg" (fsb5: the whole
                bank's; fsb4: every sample's unless the sample names its own);
                MPEG data is encoded by lame, with its info frame so that
                decoders cut the encoder delay
  big_endian    PCM stored big-endian
  bank_mode     fsb4: further bank mode bits; fsb5: further bank flag bits
  basic         fsb4: basic headers (8-byte records after the first sample)
  identifier    32 hex digits (zeros: headers never shared); hash: 16 hex digits
  key           enciphers the bank (fsb4 in the second form, fsb5 in the first)
  ima_wav       a path that receives the first sample's IMA ADPCM blocks as a
                WAV file (65 frames a block: the first repeats the block's state)
  reference     a folder that receives per sample "<index>.raw": what a reader
                must deliver, decoded by sox (little-endian, 8-bit signed,
                IMA ADPCM to 16-bit; MPEG: the 16-bit source, which a
                decoder only approaches)
  patch         [[offset, "hex bytes"], ...] written over the plain bank
  truncate      cut the plain bank to this many bytes
  samples       a list of:
    wav           the source (any file sox reads); frames taken as they are
    name          sample name ("" in fsb4: shares the data of the sample before)
    format        fsb4 only: overrides the bank's format
    frequency     overrides the WAV's rate
    bitrate       MPEG kbit/s (128)
    loop          [start, end] in frames; loop_mode "normal" or "bidi" (fsb4)
    sync          [[offset, "name"], ...]; sync_named false writes bare offsets
    volume, pan, priority, min_distance, max_distance   fsb4 defaults
    stereo_block  fsb4 stereo IMA ADPCM stored as one stereo block (fsb5 always)
    order         fsb5 channel-order chunk value
    chunks        fsb5 raw extra chunks [[type, "hex"], ...]
    mode_bits     fsb4 further sample mode bits
    rate_code, data_offset   fsb5: header word fields as given (bytes for the offset)
"""
import functools
import json
import os
import struct
import subprocess
import sys
import tempfile
import wave

ENCODINGS = {
    "pcm8": (["-e", "unsigned-integer", "-b", "8"], 1),
    "pcm16": (["-e", "signed-integer", "-b", "16"], 2),
    "float": (["-e", "floating-point", "-b", "32"], 4),
}
REFERENCE = {
    "pcm8": ["-e", "signed-integer", "-b", "8"],
    "pcm16": ["-e", "signed-integer", "-b", "16", "-L"],
    "float": ["-e", "floating-point", "-b", "32", "-L"],
}
FSB4_FORMAT_BITS = {"pcm8": 0x8, "pcm16": 0x10, "float": 0x200000, "ima": 0x400000, "mpeg": 0x200}
FSB5_FORMATS = {"pcm8": 1, "pcm16": 2, "float": 5, "ima": 7, "mpeg": 11}
FSB5_RATES = [4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000]
FSB5_CHANNEL_CODES = {1: 0, 2: 1, 6: 2, 8: 3}

STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796,
    876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428,
    4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
    22385, 24623, 27086, 29794, 32767]
INDEX_SHIFT = [-1, -1, -1, -1, 2, 4, 6, 8]


def sox(*arguments):
    # No dither: the stored data and the references come from the same samples.
    return subprocess.run(["sox", "-D", *arguments], check=True, capture_output=True).stdout


# Conversions of the sources, which many banks of one run share.
convert = functools.lru_cache(maxsize=None)(sox)


@functools.lru_cache(maxsize=None)
def wav_info(path):
    try:
        with wave.open(path) as source:
            return source.getnchannels(), source.getframerate()
    except wave.Error:
        def field(option):
            return subprocess.run(["soxi", option, path], check=True, capture_output=True, text=True).stdout
        return int(field("-c")), int(float(field("-r")))


def align(value, to=32):
    return (value + to - 1) // to * to


def reverse_bits(byte):
    return int("{:08b}".format(byte)[::-1], 2)


class Sample:
    def __init__(self, description, bank_format, big_endian):
        self.description = description
        self.format = description.get("format", bank_format)
        self.channels, rate = wav_info(description["wav"])
        self.frequency = description.get("frequency", rate)
        if self.format == "ima":
            pcm = convert(description["wav"], "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-")
            self.frames = len(pcm) // (2 * self.channels)
            self.blocks = encode_ima(pcm, self.channels)
            self.data = layout_ima(self.blocks, description.get("stereo_block", False))
        elif self.format == "mpeg":
            pcm = convert(description["wav"], "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-")
            self.frames = len(pcm) // (2 * self.channels)
            self.data = encode_mpeg(description["wav"], self.channels, description.get("bitrate", 128))
        else:
            encoding, width = ENCODINGS[self.format]
            order = ["-B"] if big_endian and width > 1 else ["-L"] if width > 1 else []
            self.data = convert(description["wav"], "-t", "raw", *encoding, *order, "-")
            self.frames = len(self.data) // (width * self.channels)

    def reference(self, path):
        if self.format == "mpeg":
            raw = convert(self.description["wav"], "-t", "raw", *REFERENCE["pcm16"], "-")
        elif self.format != "ima":
            raw = convert(self.description["wav"], "-t", "raw", *REFERENCE[self.format], "-")
        else:
            raw = decode_ima_with_sox(self.blocks, self.channels, self.frequency)
        with open(path, "wb") as out:
            out.write(raw[:self.frames * self.channels * (1 if self.format == "pcm8" else
                                                          4 if self.format == "float" else 2)])


@functools.lru_cache(maxsize=None)
def encode_mpeg(path, channels, bitrate):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "source.wav")
        out = os.path.join(folder, "out.mp3")
        sox(path, "-e", "signed-integer", "-b", "16", source)
        subprocess.run(["lame", "--quiet", "--noreplaygain", "-m", "m" if channels == 1 else "j", "-b",
                        str(bitrate), source, out], check=True, capture_output=True)
        with open(out, "rb") as encoded:
            return encoded.read()


def encode_ima(pcm, channels):
    """Blocks of 64 frames: per channel a list of (predictor, index, 64 codes),
    the predictor being the state before the block's first frame."""
    frames = len(pcm) // (2 * channels)
    values = struct.unpack("<%dh" % (frames * channels), pcm[:frames * channels * 2])
    states = [[values[c] if frames else 0, 0] for c in range(channels)]
    blocks = []
    for start in range(0, frames, 64):
        block = []
        for c in range(channels):
            predictor, index = states[c]
            header = (predictor, index)
            codes = []
            for f in range(start, start + 64):
                target = values[f * channels + c] if f < frames else predictor
                step = STEPS[index]
                diff = target - predictor
                code = 8 if diff < 0 else 0
                diff = abs(diff)
                delta = step >> 3
                if diff >= step:
                    code |= 4
                    diff -= step
                    delta += step
                if diff >= step >> 1:
                    code |= 2
                    diff -= step >> 1
                    delta += step >> 1
                if diff >= step >> 2:
                    code |= 1
                    delta += step >> 2
                predictor = max(-32768, min(32767, predictor - delta if code & 8 else predictor + delta))
                index = max(0, min(88, index + INDEX_SHIFT[code & 7]))
                codes.append(code)
            states[c] = [predictor, index]
            block.append((header, codes))
        blocks.append(block)
    return blocks


def channel_block(header, codes):
    body = bytes(codes[i] | codes[i + 1] << 4 for i in range(0, 64, 2))
    return struct.pack("<hBB", header[0], header[1], 0) + body


def layout_ima(blocks, stereo_block):
    out = bytearray()
    for block in blocks:
        parts = [channel_block(h, c) for h, c in block]
        if len(parts) == 1:
            out += parts[0]
        elif stereo_block and len(parts) == 2:
            # Two headers, then 4-byte runs of left and right codes in turn.
            out += parts[0][:4] + parts[1][:4]
            for run in range(8):
                out += parts[0][4 + run * 4:8 + run * 4] + parts[1][4 + run * 4:8 + run * 4]
        else:
            # Channels interleaved in 16-bit units.
            for unit in range(18):
                for part in parts:
                    out += part[unit * 2:unit * 2 + 2]
    return bytes(out)


def ima_wav(blocks, channels, rate):
    """A WAV file whose IMA ADPCM blocks carry the bank blocks: a WAV block's
    header value is its first frame, so each holds 65 frames of which the
    first repeats the bank block's starting state."""
    body = bytearray()
    for block in blocks:
        parts = [channel_block(h, c) for h, c in block]
        body += b"".join(p[:4] for p in parts)
        for run in range(8):
            for p in parts:
                body += p[4 + run * 4:8 + run * 4]
    block_align = 36 * channels
    fmt = struct.pack("<HHIIHHHH", 0x11, channels, rate, rate * block_align // 65, block_align, 4, 2, 65)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"fact" + struct.pack("<II", 4, 65 * len(blocks))
    chunks += b"data" + struct.pack("<I", len(body)) + bytes(body)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def decode_ima_with_sox(blocks, channels, rate):
    # Each channel on its own keeps sox to mono blocks whatever the layout.
    decoded = []
    with tempfile.TemporaryDirectory() as folder:
        for c in range(channels):
            path = os.path.join(folder, "channel.wav")
            with open(path, "wb") as out:
                out.write(ima_wav([[block[c]] for block in blocks], 1, rate))
            raw = sox(path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-")
            values = struct.unpack("<%dh" % (len(raw) // 2), raw)
            decoded.append([v for i, v in enumerate(values) if i % 65])
    frames = len(decoded[0])
    return struct.pack("<%dh" % (frames * channels), *(decoded[c][f] for f in range(frames) for c in range(channels)))


def encipher(data, key, second_form):
    key = key.encode("ascii")[:32]
    out = bytearray(len(data))
    for q, plain in enumerate(data):
        k = key[q % len(key)]
        out[q] = k ^ reverse_bits(plain) if second_form else reverse_bits(plain ^ k)
    return bytes(out)


def sync_bytes(sample):
    points = sample.description.get("sync", [])
    named = sample.description.get("sync_named", True)
    out = bytearray()
    for offset, name in points:
        out += struct.pack("<I", offset)
        if named:
            out += name.encode("ascii").ljust(256, b"\0")[:256]
    return bytes(out), named


def fsb4_mode(sample):
    description = sample.description
    mode = FSB4_FORMAT_BITS[sample.format] | description.get("mode_bits", 0)
    if "loop" in description:
        mode |= 0x4 if description.get("loop_mode") == "bidi" else 0x2
    if sample.format == "ima" and description.get("stereo_block"):
        mode |= 0x20000000
    if description.get("sync"):
        mode |= 0x80000000
        if not description.get("sync_named", True):
            mode |= 0x4000
    return mode


def fsb4_header(sample):
    description = sample.description
    sync, _ = sync_bytes(sample)
    chunk = b"SYNC" + struct.pack("<I", len(description["sync"])) + sync if description.get("sync") else b""
    loop = description.get("loop", [0, max(sample.frames - 1, 0)])
    record = struct.pack("<H", 80 + len(chunk))
    record += description.get("name", "").encode("ascii").ljust(30, b"\0")[:30]
    record += struct.pack("<IIIIIiHhHHffIHH", sample.frames, len(sample.data), loop[0], loop[1], fsb4_mode(sample),
                          sample.frequency, description.get("volume", 255), description.get("pan", 128),
                          description.get("priority", 128), sample.channels, description.get("min_distance", 1.0),
                          description.get("max_distance", 10000.0), 0, 0, 0)
    return record + chunk


def write_fsb4(description, samples):
    version = description.get("version", 0x40000)
    mode = description.get("bank_mode", 0) | (0x8 if description.get("big_endian") else 0) | (0x2 if description.get("basic") else 0)
    headers = bytearray()
    data = bytearray()
    for i, sample in enumerate(samples):
        if description.get("basic") and i > 0:
            headers += struct.pack("<II", sample.frames, len(sample.data))
        else:
            headers += fsb4_header(sample)
        if sample.description.get("name", "x") == "" and i > 0:
            continue
        data += sample.data.ljust(align(len(sample.data)), b"\0")
    if version < 0x40000:
        # Older banks start their data 24 bytes earlier: over the block's tail.
        headers += b"\0" * 24
    header = b"FSB4" + struct.pack("<iiiII", len(samples), len(headers), len(data), version, mode)
    header += bytes.fromhex(description.get("hash", "00" * 8)) + bytes.fromhex(description.get("identifier", "00" * 16))
    body = header + bytes(headers)
    if version < 0x40000:
        body = body[:-24]
    return body + bytes(data)


def fsb5_sample_header(sample, offset):
    description = sample.description
    chunks = []
    rate_code = FSB5_RATES.index(sample.frequency) if sample.frequency in FSB5_RATES else None
    if rate_code is None:
        chunks.append((2, struct.pack("<I", sample.frequency)))
    channel_code = FSB5_CHANNEL_CODES.get(sample.channels)
    if channel_code is None:
        chunks.append((1, bytes([sample.channels])))
    if "loop" in description:
        chunks.append((3, struct.pack("<II", *description["loop"])))
    if description.get("sync"):
        sync, named = sync_bytes(sample)
        chunks.append((4 if named else 5, sync))
    if "order" in description:
        chunks.append((8, bytes([description["order"]])))
    chunks += [(t, bytes.fromhex(h)) for t, h in description.get("chunks", [])]
    rate_code = description.get("rate_code", rate_code or 0)
    offset = description.get("data_offset", offset)
    word = (1 if chunks else 0) | rate_code << 1 | (channel_code or 0) << 5
    word |= (offset // 32) << 7 | sample.frames << 34
    out = struct.pack("<Q", word)
    for n, (kind, payload) in enumerate(chunks):
        more = 1 if n + 1 < len(chunks) else 0
        out += struct.pack("<I", more | len(payload) << 1 | kind << 25) + payload
    return out


def write_fsb5(description, samples):
    version = description.get("version", 1)
    headers = bytearray()
    data = bytearray()
    for i, sample in enumerate(samples):
        headers += fsb5_sample_header(sample, len(data))
        data += sample.data
        if i + 1 < len(samples):
            data = data.ljust(align(len(data)), b"\0")
    names = bytearray()
    offsets = []
    table_start = 4 * len(samples)
    for sample in samples:
        offsets.append(table_start + len(names))
        names += sample.description.get("name", "").encode("ascii") + b"\0"
    table = struct.pack("<%dI" % len(samples), *offsets) + bytes(names) if description.get("names", True) else b""
    flags = description.get("bank_mode", 0) | (0x1 if description.get("big_endian") else 0)
    header = b"FSB5" + struct.pack("<IiIIIIII", version, len(samples), len(headers), len(table), len(data),
                                   FSB5_FORMATS[description.get("format", "pcm16")], 0, flags)
    if description.get("long_header"):
        header += struct.pack("<I", 0)
    header += bytes.fromhex(description.get("hash", "00" * 8)) + bytes.fromhex(description.get("identifier", "00" * 16))
    return header + bytes(headers) + table + bytes(data)


def build(description):
    big_endian = description.get("big_endian", False)
    layout = description["layout"]
    samples = [Sample(dict(s, stereo_block=True) if layout == "fsb5" else s, description.get("format", "pcm16"), big_endian)
               for s in description["samples"]]
    bank = write_fsb4(description, samples) if description["layout"] == "fsb4" else write_fsb5(description, samples)
    bank = bytearray(bank)
    for offset, patch in description.get("patch", []):
        patch = bytes.fromhex(patch)
        bank[offset:offset + len(patch)] = patch
    if "truncate" in description:
        del bank[description["truncate"]:]
    if description.get("reference"):
        os.makedirs(description["reference"], exist_ok=True)
        for i, sample in enumerate(samples):
            sample.reference(os.path.join(description["reference"], "%d.raw" % i))
    if description.get("ima_wav"):
        with open(description["ima_wav"], "wb") as out:
            out.write(ima_wav(samples[0].blocks, samples[0].channels, samples[0].frequency))
    if description.get("key"):
        bank = encipher(bank, description["key"], description["layout"] == "fsb4")
    return bytes(bank)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    with open(sys.argv[1]) as source:
        descriptions = json.load(source)
    if isinstance(descriptions, dict):
        descriptions = [dict(descriptions, out=sys.argv[2])]
    for description in descriptions:
        bank = build(description)
        with open(description["out"], "wb") as out:
            out.write(bank)


if __name__ == "__main__":
    main()
