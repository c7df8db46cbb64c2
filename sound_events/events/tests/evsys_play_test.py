#!/usr/bin/env python3
"""evsys-play as a user runs it: events of a generated project play into a WAV
file, which is measured here: a one-shot tone for its length and then silence,
a fade-out that starts from the level a fade-in reached, a parameter that
switches a layered event's tone, spawned and chained sounds on their samples."""

import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

PLAY = sys.argv.pop(1)
FIXTURES = sys.argv.pop(1)
RATE = 48000


def read_wav(path):
    """The left channel of a 32-bit float stereo WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            body = data[at + 8:at + 8 + size]
            frames = struct.unpack("<%df" % (len(body) // 4), body)
            return frames[0::2]
        at += 8 + size + (size & 1)
    raise AssertionError("no data chunk")


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples)) if samples else 0.0


def window(samples, start, length=0.02):
    return samples[int(start * RATE):int((start + length) * RATE)]


def onsets(samples):
    """Indices where sound begins after at least 200 silent samples."""
    found, quiet = [], 200
    for i, value in enumerate(samples):
        if abs(value) > 1e-6:
            if quiet >= 200:
                found.append(i)
            quiet = 0
        else:
            quiet += 1
    return found


def frequency(samples):
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return crossings * RATE / len(samples)


class EvsysPlayTest(unittest.TestCase):
    def play(self, commands, block=None):
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "commands.txt")
            out = os.path.join(folder, "out.wav")
            with open(script, "w") as f:
                f.write(commands)
            options = ["--block", str(block)] if block else []
            result = subprocess.run([PLAY] + options + [script, out], capture_output=True, text=True, timeout=120,
                                    cwd=FIXTURES)
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout, read_wav(out)

    def test_a_one_shot_plays_its_tone_for_its_length_then_stops(self):
        printed, left = self.play("load tones.fev\nplay tones/sounds/beep\nwait 0.3\nstate\nwait 0.5\nstate\n")
        self.assertEqual(printed, "tones/sounds/beep playing\ntones/sounds/beep stopped\n")
        tone = left[int(0.05 * RATE):int(0.45 * RATE)]
        self.assertAlmostEqual(frequency(tone), 440, delta=5)
        self.assertGreater(rms(tone), 0.3)
        loud = [i for i in range(0, len(left) - 480, 480) if rms(left[i:i + 480]) > 0.05]
        self.assertAlmostEqual(loud[-1] / RATE, 0.5, delta=0.03)
        self.assertLess(rms(left[int(0.56 * RATE):]), 1e-4)

    def test_a_fade_out_during_a_fade_in_starts_from_the_reached_level(self):
        # Fades in over 400 ms; stopped 200 ms in, it fades out from half level over 200 ms.
        _, left = self.play("load tones.fev\nplay tones/sounds/hum\nwait 0.2\nstop\nwait 0.4\nstate\n")
        _, reference = self.play("load tones.fev\nplay tones/sounds/beep\nwait 0.2\n")
        full = rms(window(reference, 0.1))
        before, after = rms(window(left, 0.17)) / full, rms(window(left, 0.21)) / full
        self.assertGreater(before, 0.25)
        self.assertLess(before, 0.6)
        self.assertLess(abs(after - before), 0.1)
        levels = [rms(window(left, t / 100.0)) for t in range(21, 40, 2)]
        self.assertEqual(levels, sorted(levels, reverse=True))
        self.assertLess(rms(window(left, 0.43)), 1e-3)

    def test_a_parameter_switches_the_layered_tone_at_the_next_update(self):
        # 220 Hz below the middle of the parameter, 880 Hz above it; blocks of 10 ms.
        _, left = self.play("load tones.fev\nplay tones/sounds/switch\nwait 0.3\nparam tone 0.75\nwait 0.3\n", 480)
        self.assertAlmostEqual(frequency(window(left, 0.1, 0.15)), 220, delta=10)
        self.assertAlmostEqual(frequency(window(left, 0.33, 0.2)), 880, delta=10)
        # The high tone is there one block after the parameter moved; the low one fades out over 20 ms.
        self.assertAlmostEqual(frequency(window(left, 0.3 + 0.011, 0.03)), 880, delta=120)
        self.assertLess(rms(window(left, 0.3 + 0.035, 0.01)), rms(window(left, 0.5, 0.01)) * 1.1)

    def test_spawned_onsets_are_their_interval_apart_and_halve_with_intensity_two(self):
        # A layered event and a simple one, each spawning a 10 ms click every 100 ms.
        for event in ("spawner", "ticks"):
            for extra, spacing in (("", 4800), ("property 40 2\n", 2400)):
                _, left = self.play("load tones.fev\nplay tones/sounds/%s\n%swait 0.45\n" % (event, extra), 480)
                found = onsets(left)
                self.assertGreaterEqual(len(found), 4, event + extra)
                self.assertEqual({b - a for a, b in zip(found, found[1:])}, {spacing}, event + extra)

    def test_a_chained_sound_starts_on_its_predecessors_last_sample(self):
        # A square at 0.8 for 12000 samples, then the chained one at 0.4.
        _, left = self.play("load tones.fev\nplay tones/sounds/chain\nwait 0.5\n")
        start = onsets(left)[0]
        self.assertAlmostEqual(abs(left[start + 11999]), 0.8, delta=0.01)
        self.assertAlmostEqual(left[start + 12000], 0.4, delta=0.01)
        self.assertEqual(onsets(left), [start])

    def test_commands_that_fail_say_where(self):
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "commands.txt")
            with open(script, "w") as f:
                f.write("load tones.fev\nplay tones/sounds/missing\n")
            result = subprocess.run([PLAY, script, os.path.join(folder, "out.wav")], capture_output=True, text=True,
                                    timeout=60, cwd=FIXTURES)
            self.assertEqual(result.returncode, 1)
            self.assertIn("line 2: play", result.stderr)
            self.assertIn("(89)", result.stderr)


if __name__ == "__main__":
    unittest.main()
