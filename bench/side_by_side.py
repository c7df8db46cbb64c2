"""One scene run in our engine, in the peer's and in the floor program
(bench/floor: the same scene in plain SDL2 and OpenGL, one streamed vertex
buffer and one draw call a frame), one after the other for every count.

The engine and the floor fix glibc's heap at start (trim threshold 64 MiB,
mapping threshold 32 MiB, so that the driver's per-frame buffers are reused
instead of faulted in fresh every frame). The peer is run twice: as it comes,
with the default heap, and with the same two settings given through
GLIBC_TUNABLES (nothing in the peer changes). Both ratios are printed: the
first is what a player of each program meets, the second what the engines
themselves cost.

Each game reads its count, the seconds to measure and the start positions
(START_FILE, one file all three read) from the environment, and once it has
measured prints "RESULT <frames per second> <CPU ms per frame> <main thread
CPU ms per frame>" (the process's CPU includes the rasterizer's and the worker
threads; the main thread's is what a frame waits for). Our games run exactly
one simulation step a frame (variable step, no catching up), as the peer's loop
runs one update.

The script shows that the three draw the same pixels before it compares their
costs, at every count. With GRAB set a game grabs the first frame after its
warm-up and ends. With STILL as well nothing moves, and the three still frames
are compared with ImageMagick (`compare -metric AE`: pixels that differ by more
than the fuzz). Particle scenes are checked twice more. A still frame's
particles sit on their emitters and saturate, so it checks placement and size,
not colour: with FADING the particles move and fade as when measured, and the
mean red, green and blue of the three frames are compared (each game picks its
own random directions, so pixels cannot be). With COUNTING each particle adds
exactly 1 to the red of the pixels it covers and nothing else, and no particle
leaves the window, so the red of a frame over a particle's pixels is the count
of live particles, read the same way from all three. Fading and counting games
step a sixtieth of a second a frame whatever the frame took: a slow frame's
long step would emit its particles on one spot, where more than 255 of them
saturate the red. The table gives cost ratios (of the main thread's CPU per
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
local sixtieths = counting or os.getenv("FADING") ~= nil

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
# (an edge the rasterizer puts a pixel apart), how far the mean of a colour
# channel of two fading frames may differ, and how far the live counts of two
# games may differ.
AE_FUZZ = "10%"
AE_TOLERANCE = 0.002
FADING_TOLERANCE = 0.05
LIVE_TOLERANCE = 0.05
# The pixels of one particle, 8 x 8.
PARTICLE_PIXELS = 64

# The peer's heap set as the engine and the floor set theirs (zl_heap_init).
ENGINE_HEAP = "glibc.malloc.trim_threshold=%d:glibc.malloc.mmap_threshold=%d" % (64 << 20, 32 << 20)

# The programs whose frames are compared, and the runs that are timed.
NAMES = ("engine", "peer", "floor")
TIMED = ("engine", "peer", "peer heap", "floor")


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


def channel_means(path):
    result = subprocess.run(["convert", path, "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", "info:"],
                            capture_output=True, text=True, check=True)
    return [float(value) for value in result.stdout.split()]


def pinning():
    """The command prefix that pins a game to the cores in BENCH_CPUS, if set."""
    cpus = os.environ.get("BENCH_CPUS")
    return ["taskset", "-c", cpus] if cpus else []


class Games:
    """The three programs, their folders and the environment they share."""

    def __init__(self, build, engine_folder, peer_folder, floor_scene, variable, extra_env):
        pin = pinning()
        peer = (pin + [shutil.which("love"), peer_folder], peer_folder)
        self.commands = {
            "engine": (pin + [os.path.join(build, "quillmoor")], engine_folder),
            "peer": peer,
            "peer heap": peer,
            "floor": (pin + [os.path.join(build, "bench", "rira_bench_floor"), floor_scene], engine_folder),
        }
        self.folder = engine_folder
        self.variable = variable
        self.env = dict(os.environ, RIRA_UNATTENDED="1", SDL_AUDIODRIVER="dummy", **extra_env)

    def run(self, name, count, **env):
        command, cwd = self.commands[name]
        if name == "peer heap":
            env["GLIBC_TUNABLES"] = ENGINE_HEAP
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


def fading_frames_match(games, count):
    """Prints the mean red, green and blue of each game's fading frame and
    answers whether the peer's and the floor's are within FADING_TOLERANCE of
    the engine's."""
    means = {name: channel_means(games.grab(name, count, "FADING")) for name in NAMES}
    match = all(abs(other - mine) <= FADING_TOLERANCE * max(mine, 1e-3)
                for name in NAMES[1:] for mine, other in zip(means["engine"], means[name]))
    print("  fading frame at %d, mean red green blue: %s (tolerance %d %% of the engine's): %s" % (
        count, ", ".join("%s %s" % (name, " ".join("%.4f" % value for value in means[name])) for name in NAMES),
        FADING_TOLERANCE * 100, "match" if match else "DIFFER"))
    sys.stdout.flush()
    return match


def ratio(a, b):
    return "%.2f" % (a / b)


def why_no_ratios(frames_match, lives):
    if not frames_match:
        return "no ratios: the frames differ"
    if max(lives) > min(lives) * (1 + LIVE_TOLERANCE):
        return "no ratios: the live counts differ by more than %d %%" % (LIVE_TOLERANCE * 100)
    return None


def ratios(results):
    engine, peer, peer_heap, floor = (results[name][2] for name in TIMED)
    return ("main thread: engine/peer %s (peer with the engine's heap: %s), engine/floor %s, peer/floor %s "
            "(with the engine's heap: %s)" % (ratio(engine, peer), ratio(engine, peer_heap), ratio(engine, floor),
                                              ratio(peer, floor), ratio(peer_heap, floor)))


def main(label, variable, default_counts, engine_game, peer_game, floor_scene, prepare, particles):
    """Runs the three games for every count, the count in the environment
    variable `variable`, the peer twice (see above); `prepare(engine_folder,
    peer_folder, most)` adds their files for counts up to `most` and answers
    the environment they share (START_FILE at least). Particle scenes count
    their live particles and compare fading frames."""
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
        print("%s (load %s); \"peer heap\" is the peer run with GLIBC_TUNABLES=%s" % (label, load(), ENGINE_HEAP))
        print("%8s  %s  %s" % ("count", "  ".join("%-25s" % ("%s fps CPU ms main" % name) for name in TIMED),
                               "live e / p / f" if particles else ""))
        for count in counts:
            frames_match = still_frames_match(games, count)
            if particles:
                frames_match = fading_frames_match(games, count) and frames_match
            lives = [counted_particles(games.grab(name, count, "COUNTING")) if particles else count
                     for name in NAMES]
            results = {name: games.run(name, count, SECONDS_MEASURED=seconds) for name in TIMED}
            row = "%8d" % count + "".join("  %9.1f %6.2f %8.2f" % tuple(results[name]) for name in TIMED)
            row += "  %s" % (" / ".join(str(live) for live in lives) if particles else "")
            print(row + "   load %s" % load())
            print("%8s  %s" % ("", why_no_ratios(frames_match, lives) or ratios(results)))
            sys.stdout.flush()


def load():
    return "%.1f" % os.getloadavg()[0]
