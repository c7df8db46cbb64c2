"""One scene run in our engine, in the peer's and in the floor program
(bench/floor: the same scene in plain SDL2 and OpenGL, one streamed vertex
buffer and one draw call a frame), one after the other for every count.

Each game reads its count, the seconds to measure and the start positions
(START_FILE, one file all three read) from the environment, and once it has
measured prints "RESULT <frames per second> <CPU ms per frame> <main thread
CPU ms per frame>" (the process's CPU includes the rasterizer's and the worker
threads; the main thread's is what a frame waits for). Our games run exactly
one simulation step a frame (variable step, no catching up), as the peer's loop
runs one update.

The script shows that the three draw the same pixels before it compares their
costs. With GRAB set a game grabs the first frame after its warm-up and ends.
With STILL as well nothing moves, and the three still frames are compared with
ImageMagick (`compare -metric AE`: pixels that differ by more than the fuzz).
With COUNTING as well (particle scenes, every count) each particle adds exactly
1 to the red of the pixels it covers and nothing else, and no particle leaves
the window, so the red of a frame over a particle's pixels is the count of live
particles, read the same way from all three. Counting games step a sixtieth of
a second a frame whatever the frame took: a slow frame's long step would emit
its particles on one spot, where more than 255 of them saturate the red. The table gives cost ratios
(engine / peer, engine / floor, peer / floor of the main thread's CPU per
frame: lower is cheaper) only where the frames match and the live counts agree
within LIVE_TOLERANCE; otherwise it says why not.

BENCH_CPUS (say "6,7") pins every game to those cores with taskset.

usage of the scripts that use it: [build folder] [seconds] [counts...]
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Both games are Lua and measure alike: each calls measured(frames, now,
# warmedUp) once a frame, which starts measuring once the warm-up is over and,
# after the seconds asked for, prints the result and answers true. Under GRAB
# it grabs the first frame after the warm-up instead (with the game's global
# grabFrame(path, done)) and then answers true. The main thread's CPU time comes
# from the kernel's scheduler statistics, in nanoseconds.
MEASUREMENT = r"""
local seconds = tonumber(os.getenv("SECONDS_MEASURED"))
local grabPath, still, counting = os.getenv("GRAB"), os.getenv("STILL") ~= nil, os.getenv("COUNTING") ~= nil

local function mainThreadClock()
  local file = io.open("/proc/thread-self/schedstat")
  local nanoseconds = file:read("*n")
  file:close()
  return nanoseconds / 1e6
end

-- The rows of START_FILE, each a list of numbers.
local function readStart()
  local rows = {}
  for line in io.lines(os.getenv("START_FILE")) do
    local row = {}
    for value in line:gmatch("%S+") do row[#row + 1] = tonumber(value) end
    rows[#rows + 1] = row
  end
  return rows
end

local start, startFrames, startClock, startMain, grab
local function measured(frames, now, warmedUp)
  if grabPath then
    if warmedUp and not grab then
      grab = "asked"
      grabFrame(grabPath, function() grab = "done" end)
    end
    return grab == "done"
  end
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

# The grab of each engine, into a PNG.
ENGINE_COMMON = r"""
function grabFrame(path, done)
  local image = RIRAImage.new()
  RIRARenderMgr.grabNextFrame(image, function() image:writePNG(path) done() end)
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

PEER_COMMON = r"""
function grabFrame(path, done)
  love.graphics.captureScreenshot(function(image)
    local file = io.open(path, "wb")
    file:write(image:encode("png"):getString())
    file:close()
    done()
  end)
end
"""

# Pixels of 800 x 600 that may differ by more than the fuzz in a still frame
# (an edge the rasterizer puts a pixel apart), and how far the live counts of
# two games may differ.
AE_FUZZ = "10%"
AE_TOLERANCE = 0.002
LIVE_TOLERANCE = 0.05
# The pixels of one particle, 8 x 8.
PARTICLE_PIXELS = 64

NAMES = ("engine", "peer", "floor")


def run(command, cwd, env):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    for line in result.stdout.splitlines():
        if line.startswith("RESULT "):
            return [float(value) for value in line.split()[1:4]]
    if "GRAB" in env:
        return None
    sys.stderr.write(result.stdout + result.stderr)
    raise RuntimeError("%s gave no result" % command[0])


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def image_figure(arguments):
    result = subprocess.run(arguments, capture_output=True, text=True)
    # compare prints its metric on stderr and exits 1 when the images differ.
    return float((result.stdout or result.stderr).split()[0])


def differing_pixels(first, second):
    return image_figure(["compare", "-metric", "AE", "-fuzz", AE_FUZZ, first, second, "null:"])


def counted_particles(path):
    red = image_figure(["convert", path, "-channel", "R", "-separate", "-format", "%[fx:mean*w*h*255]", "info:"])
    return round(red / PARTICLE_PIXELS)


class Games:
    """The three programs, their folders and the environment they share."""

    def __init__(self, build, engine_folder, peer_folder, floor_scene, variable, extra_env):
        cpus = os.environ.get("BENCH_CPUS")
        pin = ["taskset", "-c", cpus] if cpus else []
        self.commands = {
            "engine": (pin + [os.path.join(build, "quillmoor")], engine_folder),
            "peer": (pin + [shutil.which("love"), peer_folder], peer_folder),
            "floor": (pin + [os.path.join(build, "bench", "rira_bench_floor"), floor_scene], engine_folder),
        }
        self.folder = engine_folder
        self.variable = variable
        self.env = dict(os.environ, RIRA_UNATTENDED="1", SDL_AUDIODRIVER="dummy", **extra_env)

    def run(self, name, count, **env):
        command, cwd = self.commands[name]
        return run(command, cwd, dict(self.env, **{self.variable: str(count)}, **env))

    def grab(self, name, count, mode):
        """Grabs a frame with the environment variable `mode` set; the floor
        writes PPM, the engines PNG."""
        path = os.path.join(self.folder, "%s-%s-%d.%s" % (name, mode, count, "ppm" if name == "floor" else "png"))
        self.run(name, count, GRAB=path, SECONDS_MEASURED="0", **{mode: "1"})
        if not os.path.exists(path):
            raise RuntimeError("%s grabbed no frame" % name)
        return path


def still_frames_match(games, count):
    """Prints how far the still frames of the peer and the floor differ from
    the engine's, and answers whether all three match."""
    still = {name: games.grab(name, count, "STILL") for name in NAMES}
    match = True
    for other in NAMES[1:]:
        share = differing_pixels(still["engine"], still[other]) / (800 * 600)
        match = match and share <= AE_TOLERANCE
        print("  still frame at %d, engine against %s: %.3f %% of the pixels differ by more than %s "
              "(tolerance %.1f %%): %s" % (count, other, share * 100, AE_FUZZ, AE_TOLERANCE * 100,
                                           "match" if share <= AE_TOLERANCE else "DIFFER"))
    sys.stdout.flush()
    return match


def ratio(a, b):
    return "%.2f" % (a / b)


def main(label, variable, default_counts, engine_game, peer_game, floor_scene, prepare, particles):
    """Runs the three games for every count, the count in the environment
    variable `variable`; `prepare(engine_folder, peer_folder, most)` adds their
    files for counts up to `most` and answers the environment they share
    (START_FILE at least). Particle scenes count their live particles."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build")
    seconds = sys.argv[2] if len(sys.argv) > 2 else "4"
    counts = [int(n) for n in sys.argv[3:]] or default_counts
    if not shutil.which("love"):
        sys.exit("the peer is missing: apt-get install love")
    with tempfile.TemporaryDirectory() as engine_folder, tempfile.TemporaryDirectory() as peer_folder:
        scripts = os.path.join(engine_folder, "Data", "Scripts")
        os.makedirs(scripts)
        write(os.path.join(scripts, "main.lua"), MEASUREMENT + ENGINE_COMMON + engine_game)
        write(os.path.join(peer_folder, "conf.lua"), PEER_CONF)
        write(os.path.join(peer_folder, "main.lua"), MEASUREMENT + PEER_COMMON + peer_game)
        extra_env = prepare(engine_folder, peer_folder, max(counts))
        games = Games(build, engine_folder, peer_folder, floor_scene, variable, extra_env)
        print("%s (load %s)" % (label, load()))
        frames_match = still_frames_match(games, counts[0])
        print("%8s  %-23s  %-23s  %-23s  %-17s  %s" % (
            "count", "engine fps CPU ms main", "peer fps CPU ms main", "floor fps CPU ms main",
            "live e / p / f" if particles else "", "main thread: engine/peer engine/floor peer/floor"))
        for count in counts:
            lives = [counted_particles(games.grab(name, count, "COUNTING")) if particles else count
                     for name in NAMES]
            results = [games.run(name, count, SECONDS_MEASURED=seconds) for name in NAMES]
            row = "%8d" % count + "".join("  %8.1f %6.2f %7.2f" % tuple(result) for result in results)
            row += "  %-17s" % (" / ".join(str(live) for live in lives) if particles else "")
            if not frames_match:
                row += "  no ratios: the still frames differ"
            elif max(lives) > min(lives) * (1 + LIVE_TOLERANCE):
                row += "  no ratios: the live counts differ by more than %d %%" % (LIVE_TOLERANCE * 100)
            else:
                engine, peer, floor = (result[2] for result in results)
                row += "  %11s %12s %10s" % (ratio(engine, peer), ratio(engine, floor), ratio(peer, floor))
            print(row + "   load %s" % load())
            sys.stdout.flush()


def load():
    return "%.1f" % os.getloadavg()[0]
