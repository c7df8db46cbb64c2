#!/usr/bin/env python3
"""Writes the fuzz corpus of one bank layout: small banks of every kind the
fixture writer makes, from tones made by sox, each followed by the byte that
picks the fuzz target's open choices. For "wav", WAV files of every encoding
the kit reads, written by sox.

    bank_corpus.py fsb4|fsb5|wav FOLDER
"""
import json
import os
import subprocess
import sys
import tempfile

WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "bank_writer.py")


def descriptions(layout, tone):
    mono, stereo, six = tone("mono.wav", 8000, 1), tone("stereo.wav", 8000, 2), tone("six.wav", 37000, 6)
    two = [{"wav": mono, "name": "a", "sync": [[3, "s"]], "loop": [2, 40]}, {"wav": stereo, "name": "b"}]
    listed = [{"format": f, "samples": two} for f in ("pcm8", "pcm16", "float", "ima")]
    listed += [{"format": "pcm16", "big_endian": True, "identifier": "01" * 16, "samples": two},
               {"format": "ima", "samples": [{"wav": six, "name": "six", "order": 1}]},
               # MPEG frames (lame), mono with a loop and stereo.
               {"format": "mpeg", "samples": [dict(two[0], bitrate=32), dict(two[1], bitrate=32)]}]
    if layout == "fsb4":
        listed += [{"basic": True, "samples": [{"wav": mono, "name": "x"}, {"wav": mono}]},
                   {"samples": [{"wav": mono, "name": "x", "sync": [[1, ""]], "sync_named": False},
                                {"wav": mono, "name": ""}]},
                   {"version": 0x30001, "samples": two},
                   {"format": "ima", "samples": [{"wav": stereo, "name": "s", "stereo_block": True}]}]
    else:
        listed += [{"version": 0, "long_header": True, "samples": two},
                   {"samples": [{"wav": mono, "name": "c", "chunks": [[0, "10000000"]]}]}]
    return listed


CHOICES = (0x00, 0x03, 0x28, 0x14)


def wav_corpus(corpus):
    encodings = [("unsigned", 8), ("signed", 16), ("signed", 24), ("signed", 32), ("floating-point", 32),
                 ("ima-adpcm", 4)]
    with tempfile.TemporaryDirectory() as folder:
        kinds = [(encoding, bits, channels) for encoding, bits in encodings for channels in (1, 2)]
        for n, (encoding, bits, channels) in enumerate(kinds):
            path = os.path.join(folder, "tone.wav")
            subprocess.run(["sox", "-V1", "-n", "-r", "8000", "-c", str(channels), "-e", encoding, "-b", str(bits),
                            path, "synth", "0.01", "sine", "440"], check=True)
            with open(path, "rb") as wav:
                data = wav.read()
            for choice in CHOICES:
                with open(os.path.join(corpus, "%d-%02x" % (n, choice)), "wb") as out:
                    out.write(data + bytes([choice]))


def main():
    layout, corpus = sys.argv[1], sys.argv[2]
    os.makedirs(corpus, exist_ok=True)
    if layout == "wav":
        wav_corpus(corpus)
        return
    with tempfile.TemporaryDirectory() as folder:
        def tone(name, rate, channels):
            path = os.path.join(folder, name)
            subprocess.run(["sox", "-V1", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path,
                            "synth", "0.01", "sine", "440"], check=True)
            return path
        banks = []
        # Sample banks, compressed samples with no names, inclusion lists with a key, streams.
        for n, description in enumerate(descriptions(layout, tone)):
            for choice in CHOICES:
                banks.append(dict(description, layout=layout, out=os.path.join(corpus, "%d-%02x" % (n, choice)),
                                  choice=choice))
        listing = os.path.join(folder, "banks.json")
        with open(listing, "w") as out:
            json.dump(banks, out)
        subprocess.run([sys.executable, WRITER, listing], check=True)
    for bank in banks:
        with open(bank["out"], "ab") as out:
            out.write(bytes([bank["choice"]]))


if __name__ == "__main__":
    main()
