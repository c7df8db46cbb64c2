#!/usr/bin/env python3
"""The bank tools as a person uses them: a bank written by bank_writer.py from
tones made by sox is dumped by bank-dump and played by rira_play."""
import json
import os
import struct
import subprocess
import sys
import tempfile

DUMP, PLAYER = sys.argv[1], sys.argv[2]
WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bank_writer.py")


def run(arguments, code=0):
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=60)
    if result.returncode != code:
        sys.exit("%s answered %d:\n%s%s" % (" ".join(arguments), result.returncode, result.stdout, result.stderr))
    return result.stdout


def check(condition, message):
    if not condition:
        sys.exit(message)


with tempfile.TemporaryDirectory() as folder:
    low, high = os.path.join(folder, "low.wav"), os.path.join(folder, "high.wav")
    run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", low, "synth", "0.5", "sine", "220"])
    run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", high, "synth", "0.5", "sine", "880", "gain", "-3"])
    bank = os.path.join(folder, "voices.fsb")
    description = os.path.join(folder, "voices.json")
    with open(description, "w") as out:
        json.dump({"layout": "fsb5", "format": "ima", "key": "tools-key", "samples": [
            {"wav": low, "name": "hum", "sync": [[1000, "cue"]]},
            {"wav": high, "name": "whistle", "loop": [100, 20000]}]}, out)
    run([sys.executable, WRITER, description, bank])

    refused = run([DUMP, bank], code=1)
    check("refused" in refused and "(25)" in refused, "an enciphered bank dumped without its key:\n" + refused)
    shown = run([DUMP, "--key", "tools-key", bank])
    for expected in ('layout FSB5, version 0x1, 2 samples', 'sample 0 "hum": pcm16 (stored ima-adpcm), 1 channels, '
                     '44100 Hz, 22050 frames', 'sync 0 at frame 1000 "cue"', 'sample 1 "whistle"',
                     'loop points 100-20000'):
        check(expected in shown, "missing %r in:\n%s" % (expected, shown))

    out = os.path.join(folder, "out.wav")
    run([PLAYER, "--output", "nrt-wav:" + out, "--key", "tools-key", "--subsound", "1", bank])
    data = open(out, "rb").read()
    offset = data.index(b"data")
    left = struct.unpack("<%df" % ((len(data) - offset - 8) // 4), data[offset + 8:])[0::2]
    crossings = [i for i in range(1, len(left)) if left[i - 1] < 0.0 <= left[i]]
    frequency = (len(crossings) - 1) * 48000 / (crossings[-1] - crossings[0])
    check(abs(frequency - 880) < 2, "the whistle plays at %.1f Hz" % frequency)
print("ok")
