#!/usr/bin/env python3
"""Frame pacing of an idle windowed game: the engine opens a window and does
nothing else; a probe preloaded into it stamps every buffer swap and reports
the mean and worst frame interval and how many frames missed 60 Hz.

usage: bench/frame_pacing.py [build folder] [frames]
Run it under a display (xvfb-run) like the engine itself.
"""
import os
import subprocess
import sys
import tempfile


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build")
    frames = sys.argv[2] if len(sys.argv) > 2 else "600"
    engine = os.path.join(build, "quillmoor")
    probe = os.path.join(build, "bench", "libframe_pacing_probe.so")
    with tempfile.TemporaryDirectory() as game:
        scripts = os.path.join(game, "Data", "Scripts")
        os.makedirs(scripts)
        with open(os.path.join(scripts, "main.lua"), "w") as f:
            f.write('RIRASim.openWindow("pacing", 640, 480)\n')
        env = dict(os.environ, LD_PRELOAD=probe, RIRA_PACING_FRAMES=frames, RIRA_UNATTENDED="1")
        subprocess.run([engine], cwd=game, env=env, check=True)


if __name__ == "__main__":
    main()
