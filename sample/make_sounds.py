#!/usr/bin/env python3
"""Writes the sample game's sounds: audio.pck beside the scripts, holding an
event project (sample.fev) and its bank (sample.fsb) made from sounds that sox
synthesises. The game mounts audio.pck at start.

    make_sounds.py OUT/audio.pck

Events of the project "sample", group "world":
  wind   a looping ambience (filtered noise), category "ambience"
  drone  a looping 3D hum with a slow tremolo, heard from where it is (distances in the
         field's units, pixels), category "sfx"
  chime  a plucked note played once (two at most at a time), category "sfx"

The events' volumes keep the loudest moment, two chimes struck together over
the wind and the hum, below full scale.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT_WRITER = os.path.join(HERE, "..", "sound_events", "events", "tests", "evproj_writer.py")
BANK_WRITER = os.path.join(HERE, "..", "sound_events", "kit", "tests", "bank_writer.py")

PROJECT = {
    "container": "riff",
    "version": "0x450000",
    "name": "sample",
    "banks": [{"name": "sample", "mode": "0x100"}],
    "categories": {"children": [{"name": "ambience"}, {"name": "sfx"}]},
    "sounddef_properties": [{}],
    "sounddefs": [
        {"name": "wind", "entries": [{"bank": "sample", "subsound": 0}]},
        {"name": "drone", "entries": [{"bank": "sample", "subsound": 1}]},
        {"name": "chime", "entries": [{"bank": "sample", "subsound": 2}]},
    ],
    "groups": [{"name": "world", "events": [
        {"name": "wind", "mode": "0x8", "volume": 0.25, "categories": ["ambience"],
         "sound": {"definition": "wind", "play_mode": 0, "value_g": -1}},
        {"name": "drone", "mode": "0x10", "volume": 0.7, "min_distance": 100.0, "max_distance": 16000.0,
         "categories": ["sfx"], "sound": {"definition": "drone", "play_mode": 0, "value_g": -1}},
        {"name": "chime", "mode": "0x8", "volume": 0.3, "max_playbacks": 2, "categories": ["sfx"],
         "sound": {"definition": "chime", "play_mode": 1}},
    ]}],
}


def sox(folder, name, *effects):
    path = os.path.join(folder, name + ".wav")
    subprocess.run(["sox", "-V1", "-n", "-r", "48000", "-c", "1", "-b", "16", path] + list(effects), check=True,
                   stderr=subprocess.DEVNULL)
    return path


def main():
    pack = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        wind = sox(folder, "wind", "synth", "4", "brownnoise", "lowpass", "600", "tremolo", "0.25", "60", "vol", "0.6")
        drone = sox(folder, "drone", "synth", "2", "sine", "220", "synth", "2", "sine", "amod", "330", "tremolo",
                    "2", "40", "vol", "0.7")
        chime = sox(folder, "chime", "synth", "0.9", "pluck", "E5", "fade", "0", "0.9", "0.7", "vol", "0.9")
        description = os.path.join(folder, "sample.json")
        with open(description, "w") as f:
            json.dump(PROJECT, f)
        subprocess.run([sys.executable, PROJECT_WRITER, description, os.path.join(folder, "sample.fev")], check=True)
        banks = os.path.join(folder, "banks.json")
        with open(banks, "w") as f:
            json.dump([{"layout": "fsb5", "format": "pcm16", "out": os.path.join(folder, "sample.fsb"),
                        "samples": [{"wav": wind, "name": "wind"}, {"wav": drone, "name": "drone"},
                                    {"wav": chime, "name": "chime"}]}], f)
        subprocess.run([sys.executable, BANK_WRITER, banks], check=True)
        if os.path.exists(pack):
            os.remove(pack)
        subprocess.run(["zip", "-q", pack, "sample.fev", "sample.fsb"], cwd=folder, check=True)


if __name__ == "__main__":
    main()
