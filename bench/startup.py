#!/usr/bin/env python3
"""Start-up benchmark: time from process start to the first line of main.lua,
and the peak memory of the engine, over repeated runs.

usage: bench/startup.py [path/to/quillmoor] [runs]
Run it under a display (xvfb-run) like the engine itself.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

MARKER = "main-started"


def one_run(engine, game):
    start = time.perf_counter()
    process = subprocess.Popen([engine], cwd=game, stdout=subprocess.PIPE, text=True)
    first_line_at = None
    for line in process.stdout:
        if first_line_at is None and line.strip() == MARKER:
            first_line_at = time.perf_counter()
    process.wait()
    return first_line_at - start


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    engine = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build", "quillmoor")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    with tempfile.TemporaryDirectory() as game:
        scripts = os.path.join(game, "Data", "Scripts")
        os.makedirs(scripts)
        with open(os.path.join(scripts, "main.lua"), "w") as f:
            f.write(f'print("{MARKER}")\n')
        times = [one_run(engine, game) for _ in range(runs)]
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"runs: {runs}")
    print(f"start-up to main.lua: mean {statistics.mean(times) * 1000:.1f} ms, "
          f"median {statistics.median(times) * 1000:.1f} ms, worst {max(times) * 1000:.1f} ms")
    print(f"peak resident memory: {peak_kib / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
