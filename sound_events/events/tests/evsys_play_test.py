#!/usr/bin/env python3
"""evsys-play as a user runs it: events of a generated project play into a WAV
file, which is measured here: a one-shot tone for its length and then silence,
changes to a playing 3D event (minimum distance, cone, pitch) one update later,
a fade-out that starts from the level a fade-in reached, a parameter that
switches a layered event's tone, spawned and chained sounds on their samples;
music cues whose segments follow each other on their samples, with bars and
beats reported, and a crossfade between two themes."""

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


def fit(samples, first, second):
    """Least-squares weights of two known waveforms in a window."""
    aa = sum(x * x for x in first)
    bb = sum(x * x for x in second)
    ab = sum(x * y for x, y in zip(first, second))
    sa = sum(x * y for x, y in zip(samples, first))
    sb = sum(x * y for x, y in zip(samples, second))
    det = aa * bb - ab * ab
    return (sa * bb - sb * ab) / det, (aa * sb - ab * sa) / det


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

    def test_a_cue_plays_linked_segments_back_to_back_and_counts_beats(self):
        # Theme 10: segment 100 (a 200 Hz square, one second at 120 per minute in 4/4), linked to
        # 101 (300 Hz), linked back to 100. Squares of 0.5 reach the left channel at 0.5 / sqrt 2.
        for project in ("music", "music_streamed"):  # samples loaded, or streamed from the bank
            with self.subTest(project):
                self.check_linked_segments(*self.play("load %s.fev\nmreport\ncue 1\nwait 2.2\n" % project, 480))

    def check_linked_segments(self, printed, left):
        start = onsets(left)[0]
        level = 0.5 ** 1.5
        self.assertAlmostEqual(left[start], level, places=4)
        self.assertAlmostEqual(left[start + 47999], -level, places=4)  # the 200 Hz square's last sample
        for second, half in ((1, 80), (2, 120)):  # 300 Hz, then 200 Hz again
            at = start + second * RATE
            self.assertAlmostEqual(left[at], level, places=4)
            self.assertAlmostEqual(left[at + half - 1], level, places=4)
            self.assertAlmostEqual(left[at + half], -level, places=4)
        self.assertAlmostEqual(frequency(left[start:start + RATE]), 200, delta=2)
        self.assertAlmostEqual(frequency(left[start + RATE:start + 2 * RATE]), 300, delta=2)
        beats = [tuple(map(int, line.split()[1:])) for line in printed.splitlines() if line.startswith("beat")]
        self.assertEqual([b[:2] for b in beats], [(1, 1), (1, 2), (1, 3), (1, 4), (2, 1)])
        for bar, beat, clock in beats:
            boundary = start + ((bar - 1) * 4 + beat - 1) * RATE // 2
            self.assertTrue(0 <= clock - boundary < 480, (bar, beat, clock, boundary))
        self.assertIn("segment start 101 %d" % (start + RATE), printed)

    def test_paused_music_resumes_where_it_stopped_two_buffers_later(self):
        # Paused half a second in for one second (blocks of 480; two buffers are 960 samples).
        printed, left = self.play("load music.fev\nmreport\ncue 1\nwait 0.5\nmpause 1\nwait 1.0\nmpause 0\n"
                                  "wait 1.5\n", 480)
        start, resumed = onsets(left)
        paused = RATE // 2
        self.assertEqual(resumed - paused, RATE + 960)
        self.assertTrue(all(value == 0.0 for value in left[paused:resumed]))
        # The first segment plays its whole second, in two parts; the next one follows it.
        second = resumed + RATE - (paused - start)
        self.assertAlmostEqual(left[second - 1], -(0.5 ** 1.5), places=4)  # the 200 Hz square's last sample
        self.assertAlmostEqual(left[second + 80], -(0.5 ** 1.5), places=4)  # 300 Hz: a half period is 80
        self.assertIn("segment start 101 %d" % second, printed)
        # Bars and beats stand still while paused and go on from where they were.
        beats = [tuple(map(int, line.split()[1:3])) for line in printed.splitlines() if line.startswith("beat")]
        self.assertEqual(beats, [(1, 1), (1, 2), (1, 3), (1, 4)])

    def starts(self, printed):
        return [tuple(map(int, line.split()[2:])) for line in printed.splitlines()
                if line.startswith("segment start")]

    def test_theme_changes_wait_for_their_delay_and_stingers_play_first(self):
        # Theme 60 (segment 600) takes over 1.5 s after its cue, at the end of a segment.
        printed, _ = self.play("load music.fev\nmreport\ncue 1\nwait 0.2\ncue 6\nwait 3.5\n", 480)
        starts = self.starts(printed)
        begin = starts[0][1]
        first = next(clock for segment, clock in starts if segment == 600)
        self.assertGreaterEqual(first, 9600 + 72000)
        self.assertEqual((first - begin) % RATE, 0)
        self.assertEqual([s for s, _ in starts if s != 600][:3], [100, 101, 100])
        # Theme 70 counts segment 600 as its own: its cue changes nothing.
        printed, _ = self.play("load music.fev\nmreport\ncue 6\nwait 0.2\ncue 7\nwait 2.5\n", 480)
        self.assertEqual({segment for segment, _ in self.starts(printed)}, {600})
        # A stinger (cue 8, prompted once) plays its half-second segment first, then the
        # current theme's entry follows at its end.
        printed, _ = self.play("load music.fev\nmreport\ncue 1\ncueonce 8\nwait 2\n", 480)
        starts = self.starts(printed)
        self.assertEqual([s for s, _ in starts], [300, 100, 101])
        self.assertEqual([clock - starts[0][1] for _, clock in starts], [0, RATE // 2, RATE // 2 + RATE])

    def test_segments_without_length_are_passed_through(self):
        # Theme 90 enters at 900, which leads through 901 and 902 (no length) to 903.
        printed, left = self.play("load music.fev\nmreport\ncue 9\nwait 0.5\n", 480)
        _, direct = self.play("load music.fev\ncue 1\nwait 0.5\n", 480)
        self.assertEqual([segment for segment, _ in self.starts(printed)], [903])
        self.assertEqual(onsets(left), onsets(direct))

    def test_a_crossfade_moves_between_themes_over_its_length(self):
        # Cue 2's theme takes another player with a 500 ms crossfade to a 400 Hz square; blocks of 240.
        _, left = self.play("load music.fev\ncue 1\nwait 1.2\ncue 2\nwait 1.5\n", 240)
        level, length, block = 0.5 ** 1.5, RATE // 2, 240
        start = onsets(left)[0]
        old = lambda n: level if ((n - start - RATE) // 80) % 2 == 0 else -level  # segment 101 at 300 Hz
        begin = next(n for n in range(start + RATE, len(left)) if abs(left[n] - old(n)) > 1e-4)
        new = lambda n: level if ((n - begin) // 60) % 2 == 0 else -level
        for at in range(begin + block, begin + length + 4 * block, block):
            a, b = fit(left[at:at + block], [old(n) for n in range(at, at + block)],
                       [new(n) for n in range(at, at + block)])
            # The old player falls linearly to silence over the crossfade; the new one rises
            # 50 ms ahead of it to full level.
            self.assertAlmostEqual(a, max(0.0, 1 - (at - begin) / length), delta=0.01, msg=at - begin)
            self.assertAlmostEqual(b, min(1.0, (at - begin + RATE // 20) / length), delta=0.01, msg=at - begin)
        after = range(begin + length + block, begin + length + 2 * block)
        self.assertLess(max(abs(left[n] - new(n)) for n in after), 1e-4)

    def test_settings_of_a_playing_3d_event_are_heard_one_update_later(self):
        # A looping 440 Hz tone 10 units ahead of the listener, its cone (90, 180, outside
        # volume 0.25) facing the listener; logarithmic rolloff from a minimum distance of 1.
        # Each change comes at 0.2 s; blocks of 10 ms.
        start = "load tones.fev\nplay tones/sounds/placed\nposition 0 0 10\norientation 0 0 -1\nwait 0.2\n"
        cases = (("property 17 5", 5.0),       # minimum distance 5: 0.1 of the level becomes 0.5
                 ("orientation 0 0 1", 0.25),  # the cone turned away: its outside volume
                 ("property 22 0.5", 1.0))     # a quieter outside changes nothing while facing
        for change, ratio in cases:
            with self.subTest(change):
                _, left = self.play(start + change + "\nwait 0.1\n", 480)
                before = rms(window(left, 0.15, 0.04))
                self.assertGreater(before, 0.01)
                self.assertAlmostEqual(rms(window(left, 0.2 + 0.012, 0.02)) / before, ratio, delta=0.03 * ratio)

    def test_a_pitch_property_moves_the_tone_at_once(self):
        _, left = self.play("load tones.fev\nplay tones/sounds/placed\nwait 0.2\nproperty 5 12\nwait 0.2\n", 480)
        self.assertAlmostEqual(frequency(window(left, 0.05, 0.15)), 440, delta=10)
        self.assertAlmostEqual(frequency(window(left, 0.2 + 0.011, 0.15)), 880, delta=10)

    def test_info_counts_a_two_layer_events_channels_and_hears_less_further_away(self):
        printed, _ = self.play("load tones.fev\nplay tones/sounds/duet\nposition 0 0 2\nwait 0.05\ninfo\n"
                               "position 0 0 20\nwait 0.05\ninfo\nstop now\nwait 0.05\ninfo\n", 480)
        (near_channels, near), (far_channels, far), (after, _) = [
            (int(line.split()[1]), float(line.split()[2])) for line in printed.splitlines()]
        self.assertEqual((near_channels, far_channels, after), (2, 2, 0))
        self.assertAlmostEqual(near, 1.0, delta=0.01)  # each layer at half its level
        self.assertAlmostEqual(far, near / 10, delta=0.01)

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
