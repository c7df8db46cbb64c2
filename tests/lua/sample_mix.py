#!/usr/bin/env python3
"""Plays the sample game's first scene with its sounds captured, clicking sprites so that chimes ring
over the wind and the hum at once, and checks that the mix stays below full scale.

    sample_mix.py ENGINE SAMPLE_FOLDER
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_case import start_display  # noqa: E402

CLICKS = 3
SECOND_OF_CAPTURE = 48000 * 2 * 4


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=60).stdout


def wait_until(condition, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def samples(path):
    """The float samples of a 32-bit float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.find(b"data") + 8
    count = (len(data) - start) // 4
    return struct.unpack(f"<{count}f", data[start:start + count * 4])


def main():
    engine, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    server, display = start_display()
    try:
        with tempfile.TemporaryDirectory() as scratch:
            capture, log = os.path.join(scratch, "capture.wav"), os.path.join(scratch, "output.log")
            env = dict(os.environ, DISPLAY=display, QUILLMOOR_AUDIO_CAPTURE=capture,
                       QUILLMOOR_SETTINGS_DIR=os.path.join(scratch, "settings"))
            with open(log, "w") as out:
                game = subprocess.Popen(["stdbuf", "-oL", engine], cwd=sample, env=env, stdout=out,
                                        stderr=subprocess.STDOUT)
                try:
                    output = lambda: open(log, encoding="utf-8", errors="replace").read()  # noqa: E731
                    window = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "Quillmoor").split()
                    if not window or not wait_until(lambda: "sound: wind" in output()):
                        return report("the game showed no window or played no sound", output())
                    # Clicks in quick succession ring their chimes together.
                    xdotool(env, "mousemove", "--window", window[0], "640", "400", "click", "--repeat",
                            str(CLICKS), "--delay", "1", "1")
                    if not wait_until(lambda: output().count("click at") == CLICKS):
                        return report("the clicks were not heard", output())
                    heard = os.path.getsize(capture)
                    if not wait_until(lambda: os.path.getsize(capture) >= heard + SECOND_OF_CAPTURE):
                        return report("the mix stopped", output())
                finally:
                    game.terminate()
                    game.wait()
            mix = samples(capture)
            peak = max(abs(v) for v in mix)
            over = sum(1 for v in mix if abs(v) >= 1.0)
            print(f"peak {peak:.3f}, {over} samples at or beyond full scale")
            return 0 if 0.2 < peak < 1.0 else 1
    finally:
        server.terminate()
        server.wait()


def report(problem, output):
    print(problem + "\n" + output)
    return 1


if __name__ == "__main__":
    sys.exit(main())
