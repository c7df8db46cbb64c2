#!/usr/bin/env python3
"""Plays tones made by sox through rira_play to the WAV output, SDL's disk
driver and SDL's dummy driver, and checks what came out."""
import math
import os
import struct
import subprocess
import sys
import tempfile

PLAYER = sys.argv[1]
RATE = 48000


def run(arguments, env=None):
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, **(env or {})))
    if result.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(arguments), result.stdout, result.stderr))
    return result.stdout + result.stderr


def float_wav(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    assert struct.unpack("<I", data[4:8])[0] == len(data) - 8, "RIFF size not rewritten"
    offset = data.index(b"data")
    size = struct.unpack("<I", data[offset + 4:offset + 8])[0]
    assert size == len(data) - offset - 8, "data size not rewritten"
    samples = struct.unpack("<%df" % (size // 4), data[offset + 8:offset + 8 + size])
    return samples[0::2], samples[1::2]


def frequency(samples):
    crossings = [i for i in range(1, len(samples)) if samples[i - 1] < 0.0 <= samples[i]]
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples))


def check(condition, message):
    if not condition:
        sys.exit(message)


with tempfile.TemporaryDirectory() as folder:
    tone = os.path.join(folder, "tone.wav")
    run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", tone, "synth", "1", "sine", "440", "gain", "-6.0206"])

    # The WAV output: every frame of the tone, at its pitch and level.
    out = os.path.join(folder, "out.wav")
    run([PLAYER, "--output", "nrt-wav:" + out, "--block", "480", tone])
    left, right = float_wav(out)
    check(len(left) == RATE, "frames: %d, expected %d" % (len(left), RATE))
    check(abs(frequency(left) - 440.0) < 0.5, "frequency %.2f" % frequency(left))
    # Amplitude 0.5 at the centre of a constant-power pan: 0.5 x 0.7071 each side.
    check(abs(rms(left) - 0.25) < 0.002 and abs(rms(right) - 0.25) < 0.002,
          "levels %.4f %.4f" % (rms(left), rms(right)))
    stat = run(["sox", out, "-n", "remix", "1", "stat"])
    rough = [line for line in stat.splitlines() if line.startswith("Rough")][0]
    check(abs(float(rough.split()[-1]) - 440) <= 2, "sox hears " + rough)

    # A mono tone panned hard right leaves the left side silent.
    run([PLAYER, "--output", "nrt-wav:" + out, "--pan", "1", tone])
    left, right = float_wav(out)
    check(max(abs(s) for s in left) == 0.0 and rms(right) > 0.3, "hard right pan leaks")

    # SDL's disk driver writes what the device plays; it is not silent.
    raw = os.path.join(folder, "disk.raw")
    run([PLAYER, "--output", "sdl", "--seconds", "0.5", tone],
        env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw, "SDL_DISKAUDIODELAY": "5"})
    played = open(raw, "rb").read()
    check(len(played) > 0, "the disk driver wrote nothing")
    values = struct.unpack("<%df" % (len(played) // 4), played[:len(played) // 4 * 4])
    check(max(abs(v) for v in values) > 0.3, "the disk driver's file is silent")

    # SDL's dummy driver runs in real time.
    shown = run([PLAYER, "--output", "sdl", "--seconds", "0.2", tone], env={"SDL_AUDIODRIVER": "dummy"})
    check("playing" in shown, "no playing line: " + shown)
print("ok")
