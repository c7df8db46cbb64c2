#!/usr/bin/env python3
"""Writes the audio manager tests' projects and banks, and a pack holding them.

    write_fixtures.py FOLDER

Projects come from fixtures/projects.json through the event system's project
writer; banks from tones made by sox through the kit's bank writer:
  tones.fsb   a440 (0.5 s, 440 Hz), a880 (0.5 s, 880 Hz), beat (2.5 s, 440 Hz,
              sync points at 0, 0.5, 1, 1.5, 2 s and a second one 5 ms after 2 s)
  voice.fsb   hello (0.25 s, 660 Hz), bye (0.75 s, 330 Hz)
  packed/audio.pck   a zip of audio.fev and tones.fsb, alone in its folder
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
PROJECT_WRITER = os.path.join(ROOT, "sound_events", "events", "tests", "evproj_writer.py")
BANK_WRITER = os.path.join(ROOT, "sound_events", "kit", "tests", "bank_writer.py")
RATE = 48000


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, PROJECT_WRITER, "--table", os.path.join(HERE, "fixtures", "projects.json"), out],
                   check=True)
    with tempfile.TemporaryDirectory() as folder:
        def tone(frequency, seconds):
            path = os.path.join(folder, "%d-%s.wav" % (frequency, seconds))
            subprocess.run(["sox", "-V1", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path,
                            "synth", str(seconds), "sine", str(frequency)], check=True)
            return path

        beats = [[int(s * RATE), "beat%d" % i] for i, s in enumerate([0.0, 0.5, 1.0, 1.5, 2.0])]
        beats.append([int(2.005 * RATE), "echo"])
        banks = [
            {"layout": "fsb5", "format": "pcm16", "out": os.path.join(out, "tones.fsb"),
             "samples": [{"wav": tone(440, 0.5), "name": "a440"}, {"wav": tone(880, 0.5), "name": "a880"},
                         {"wav": tone(440, 2.5), "name": "beat", "sync": beats}]},
            {"layout": "fsb5", "format": "pcm16", "out": os.path.join(out, "voice.fsb"),
             "samples": [{"wav": tone(660, 0.25), "name": "hello.wav"}, {"wav": tone(330, 0.75), "name": "bye"}]},
        ]
        listing = os.path.join(folder, "banks.json")
        with open(listing, "w") as listed:
            json.dump(banks, listed)
        subprocess.run([sys.executable, BANK_WRITER, listing], check=True)
    os.makedirs(os.path.join(out, "packed"), exist_ok=True)
    pack = os.path.join(out, "packed", "audio.pck")
    if os.path.exists(pack):
        os.remove(pack)
    subprocess.run(["zip", "-q", pack, "audio.fev", "tones.fsb"], cwd=out, check=True)


if __name__ == "__main__":
    main()
