#!/usr/bin/env python3
"""Writes the sound banks that the event tests' projects name, from tones made
by sox, with the kit's bank writer.

    write_banks.py FOLDER
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import wave

WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kit", "tests", "bank_writer.py")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        def tone(frequency, seconds):
            path = os.path.join(folder, "%d-%s.wav" % (frequency, seconds))
            subprocess.run(["sox", "-V1", "-n", "-r", "48000", "-c", "1", "-b", "16", path,
                            "synth", str(seconds), "sine", str(frequency)], check=True)
            return path

        def square(frequency, seconds, level):
            """A square wave from +level, exact to the sample (sox dithers)."""
            path = os.path.join(folder, "square-%d-%s-%s.wav" % (frequency, seconds, level))
            frames = int(48000 * seconds)
            half = 24000 // frequency
            peak = int(level * 32767)
            with wave.open(path, "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(48000)
                out.writeframes(b"".join(struct.pack("<h", peak if (n // half) % 2 == 0 else -peak)
                                         for n in range(frames)))
            return path

        def bank(name, samples, **description):
            return dict(description, layout="fsb5", format="pcm16", out=os.path.join(out, name + ".fsb"),
                        samples=[{"wav": wav, "name": sample} for sample, wav in samples])

        short = tone(440, 0.05)
        banks = [
            bank("sfx", [("shot1", short), ("unused", tone(220, 0.05)), ("shot2", tone(880, 0.05))]),
            bank("music", [("intro", short), ("wind", short)]),
            bank("speech_en", [("hello", short)]),
            bank("speech_fr", [("bonjour", short), ("salut", short)]),
            bank("hashed", [("one", short)], hash="0102030405060708"),
            bank("tone", [("a440", tone(440, 0.5))]),
            bank("steps", [("low", tone(220, 0.5)), ("high", tone(880, 0.5)), ("click", square(1000, 0.01, 0.8)),
                           ("long", square(400, 0.25, 0.8)), ("half", square(800, 0.1, 0.4))]),
            bank("score", [("low", square(200, 1.0, 0.5)), ("middle", square(300, 1.0, 0.5)),
                           ("high", square(400, 1.0, 0.5))]),
        ]
        listing = os.path.join(folder, "banks.json")
        with open(listing, "w") as listed:
            json.dump(banks, listed)
        subprocess.run([sys.executable, WRITER, listing], check=True)


if __name__ == "__main__":
    main()
