#!/usr/bin/env python3
"""Start-up benchmark: a headless start (a main.lua that prints one line and
opens no window) of the engine and, side by side, of the `love` package's
runtime with its window and graphics modules off, run as it comes and with
the engine's heap settings through GLIBC_TUNABLES ("love heap"). Runs
alternate between them; each run's wall time, CPU time (user + system) and
peak resident memory are measured on the whole process. Each figure is
printed as its median with the lowest and highest run, and each ratio as the
median of the rounds' own ratios (a round is one run of each, back to back)
with the lowest and highest: a start takes tens of milliseconds, so one busy
moment moves a single run a lot.

BENCH_CPUS (say "6,7") pins every run to those cores with taskset.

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

import side_by_side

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


def one_run(command, cwd, **env):
    start = time.perf_counter()
    process = subprocess.Popen(side_by_side.pinning() + command, cwd=cwd, env=dict(os.environ, **env),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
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


# The engine's heap settings (zl_heap_init), given to the peer's second runs.
ENGINE_HEAP = "glibc.malloc.trim_threshold=%d:glibc.malloc.mmap_threshold=%d" % (64 << 20, 32 << 20)
FIGURES = (("wall", 1000, "ms"), ("cpu", 1000, "ms"), ("peak memory", 1, "MiB"))


def spread(values, scale=1, digits=1):
    values = [value * scale for value in values]
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


def report(name, samples):
    columns = list(zip(*samples))
    print(f"{name:>10}: " + ", ".join("%s %s %s" % (label, spread(column, scale), unit)
                                      for (label, scale, unit), column in zip(FIGURES, columns)) +
          f" (medians of {len(samples)} runs, lowest-highest in brackets)")


def report_ratios(name, engine_samples, peer_samples):
    rounds = [[mine / theirs for mine, theirs in zip(engine, peer)] for engine, peer in zip(engine_samples, peer_samples)]
    columns = list(zip(*rounds))
    print(f"ratios (quillmoor / {name}): " + ", ".join(
        "%s %s" % (label, spread(column, digits=2)) for (label, _, _), column in zip(FIGURES, columns)))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    engine = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build", "quillmoor")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    peer = shutil.which("love")
    with tempfile.TemporaryDirectory() as games:
        engine_game, peer_game = make_games(games)
        engine_samples, peer_samples, peer_heap_samples = [], [], []
        for _ in range(runs):
            engine_samples.append(one_run([engine], engine_game))
            if peer:
                peer_samples.append(one_run([peer, peer_game], peer_game))
                peer_heap_samples.append(one_run([peer, peer_game], peer_game, GLIBC_TUNABLES=ENGINE_HEAP))
    report("quillmoor", engine_samples)
    if not peer:
        print("love is not installed: no peer to compare with")
        return
    report("love", peer_samples)
    report("love heap", peer_heap_samples)
    report_ratios("love", engine_samples, peer_samples)
    report_ratios("love heap", engine_samples, peer_heap_samples)


if __name__ == "__main__":
    main()
