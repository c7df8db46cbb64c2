"""One scene run in our engine and in the peer's, one count after the other.
Each game reads its count and the seconds to measure from the environment and
prints "RESULT <frames per second> <CPU ms per frame> <main thread CPU ms per
frame>" once it has measured (the process's CPU includes the rasterizer's and
the worker threads; the main thread's is what a frame waits for); the table
ends with the peer's CPU time per frame over ours, for both. Our games run
exactly one simulation step a frame (variable step, no catching up), as the
peer's loop runs one update.

usage of the scripts that use it: [build folder] [seconds] [counts...]
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Both games are Lua and measure alike: each calls measured(frames, now,
# warmedUp) once a frame, which starts measuring once the warm-up is over and,
# after the seconds asked for, prints the result and answers true. The main
# thread's CPU time comes from the kernel's scheduler statistics, in nanoseconds.
MEASUREMENT = r"""
local seconds = tonumber(os.getenv("SECONDS_MEASURED"))

local function mainThreadClock()
  local file = io.open("/proc/thread-self/schedstat")
  local nanoseconds = file:read("*n")
  file:close()
  return nanoseconds / 1e6
end

local start, startFrames, startClock, startMain
local function measured(frames, now, warmedUp)
  if not start then
    if warmedUp then start, startFrames, startClock, startMain = now, frames, os.clock(), mainThreadClock() end
    return false
  end
  if now - start < seconds then return false end
  local n = frames - startFrames
  print(string.format("RESULT %.1f %.3f %.3f", n / (now - start), (os.clock() - startClock) * 1000 / n,
    (mainThreadClock() - startMain) / n))
  io.stdout:flush()
  return true
end
"""

PEER_CONF = r"""
function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
end
"""


def run(command, cwd, env):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    for line in result.stdout.splitlines():
        if line.startswith("RESULT "):
            return [float(value) for value in line.split()[1:4]]
    sys.stderr.write(result.stdout + result.stderr)
    raise RuntimeError("%s gave no result" % command[0])


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main(label, variable, default_counts, engine_game, peer_game, prepare=None):
    """Runs both games for every count, the count in the environment variable
    `variable`; `prepare(game, peer_game)` adds files to the two folders."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build")
    seconds = sys.argv[2] if len(sys.argv) > 2 else "4"
    counts = [int(n) for n in sys.argv[3:]] or default_counts
    engine = os.path.join(build, "quillmoor")
    peer = shutil.which("love")
    if not peer:
        sys.exit("the peer is missing: apt-get install love")
    width = max(8, len(label))
    with tempfile.TemporaryDirectory() as game, tempfile.TemporaryDirectory() as peer_folder:
        scripts = os.path.join(game, "Data", "Scripts")
        os.makedirs(scripts)
        write(os.path.join(scripts, "main.lua"), MEASUREMENT + engine_game)
        write(os.path.join(peer_folder, "conf.lua"), PEER_CONF)
        write(os.path.join(peer_folder, "main.lua"), MEASUREMENT + peer_game)
        if prepare:
            prepare(game, peer_folder)
        print("%*s  %26s  %26s  %s" % (width, label, "engine fps  CPU ms  main ms", "peer fps  CPU ms  main ms",
                                       "peer / engine: CPU  main"))
        for count in counts:
            env = dict(os.environ, SECONDS_MEASURED=seconds, RIRA_UNATTENDED="1", SDL_AUDIODRIVER="dummy")
            env[variable] = str(count)
            ours = run([engine], game, env)
            theirs = run([peer, peer_folder], peer_folder, env)
            print("%*d  %8.1f %8.2f %8.2f  %8.1f %8.2f %8.2f  %19.2f %5.2f" %
                  (width, count, *ours, *theirs, theirs[1] / ours[1], theirs[2] / ours[2]))
            sys.stdout.flush()
