#!/usr/bin/env python3
"""Start-up benchmark: a headless start (a main.lua that prints one line and
opens no window) of the engine and, side by side, of the `love` package's
runtime with its window and graphics modules off. Runs alternate between the
two; each run's wall time, CPU time (user + system) and peak resident memory
are measured on the whole process, and the medians are printed with the
engine's ratio to its peer.

usage: bench/startup.py [path/to/quillmoor] [runs]
Run it under a display (xvfb-run) like the engine itself.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MARKER = "main-started"

PEER_CONF = """function love.conf(t)
  t.window = false
  t.modules.window = false
  t.modules.graphics = false
end
"""

# Prints the marker and leaves through the runtime's own orderly exit.
PEER_MAIN = f"""print("{MARKER}")
function love.run() return function() return 0 end end
"""


def one_run(command, cwd):
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if MARKER not in output:
        sys.exit(f"{command[0]} did not start its main script (exit code {process.returncode})")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def make_games(root):
    engine_game = os.path.join(root, "engine")
    os.makedirs(os.path.join(engine_game, "Data", "Scripts"))
    with open(os.path.join(engine_game, "Data", "Scripts", "main.lua"), "w") as f:
        f.write(f'print("{MARKER}")\n')
    peer_game = os.path.join(root, "peer")
    os.makedirs(peer_game)
    with open(os.path.join(peer_game, "conf.lua"), "w") as f:
        f.write(PEER_CONF)
    with open(os.path.join(peer_game, "main.lua"), "w") as f:
        f.write(PEER_MAIN)
    return engine_game, peer_game


def report(name, samples):
    walls, cpus, peaks = zip(*samples)
    print(f"{name:>10}: wall {statistics.median(walls) * 1000:7.1f} ms, cpu {statistics.median(cpus) * 1000:7.1f} ms, "
          f"peak memory {statistics.median(peaks):6.1f} MiB (medians of {len(samples)} runs)")
    return statistics.median(walls), statistics.median(cpus), statistics.median(peaks)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    engine = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build", "quillmoor")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    peer = shutil.which("love")
    with tempfile.TemporaryDirectory() as games:
        engine_game, peer_game = make_games(games)
        engine_samples, peer_samples = [], []
        for _ in range(runs):
            engine_samples.append(one_run([engine], engine_game))
            if peer:
                peer_samples.append(one_run([peer, peer_game], peer_game))
    engine_figures = report("quillmoor", engine_samples)
    if not peer:
        print("love is not installed: no peer to compare with")
        return
    peer_figures = report("love", peer_samples)
    print("ratios (quillmoor / love): wall {:.2f}, cpu {:.2f}, peak memory {:.2f}".format(
        *(mine / theirs for mine, theirs in zip(engine_figures, peer_figures))))


if __name__ == "__main__":
    main()
