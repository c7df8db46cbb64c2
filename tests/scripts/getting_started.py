#!/usr/bin/env python3
"""Runs every code block of docs/getting-started.md, in order, with the real engine.

    getting_started.py ENGINE

Lua blocks are appended to mygame/Data/Scripts/main.lua, or to the file a `<!-- file: PATH -->`
line before them names; shell blocks run in a scratch folder with RIRA set to a stand-in checkout
whose build/quillmoor is ENGINE; a shell block after `<!-- drive -->` runs while this script plays
the game (holds Right, presses space, clicks, then Escape), and one after `<!-- drive: maze -->` while
it plays the tile-map game (bumps into a wall, steps, saves a picture, then Escape), whose picture it
then looks at; the lines of a text block after
`<!-- output -->` must each appear in the output of the shell block before it. A block of any
other kind fails the test, so that every snippet of the guide is run.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUIDE = os.path.join(ROOT, "docs", "getting-started.md")
sys.path.insert(0, os.path.join(ROOT, "tests", "lua"))
from run_case import start_display  # noqa: E402

ANNOTATION = re.compile(r"^<!--\s*([a-z]+)(?::\s*(.*?))?\s*-->\s*$")
MAIN = "mygame/Data/Scripts/main.lua"


def blocks(path):
    """(line, language, annotation, argument, body) of each fenced block."""
    found, annotation, fence = [], (None, None), None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if fence is not None:
                if line.startswith("```"):
                    found.append((fence[0], fence[1], annotation[0], annotation[1], "".join(fence[2])))
                    fence, annotation = None, (None, None)
                else:
                    fence[2].append(line)
                continue
            if line.startswith("```"):
                fence = (number, line[3:].strip(), [])
                continue
            match = ANNOTATION.match(line.strip())
            if match:
                annotation = match.groups()
            elif line.strip():
                annotation = (None, None)
    return found


def stand_in_checkout(scratch, engine):
    """A checkout whose build/quillmoor is the engine under test itself (the guide strips a copy of it)."""
    checkout = os.path.join(scratch, "checkout")
    os.makedirs(os.path.join(checkout, "build"))
    for name in os.listdir(ROOT):
        if name not in ("build", ".git"):
            os.symlink(os.path.join(ROOT, name), os.path.join(checkout, name))
    os.symlink(engine, os.path.join(checkout, "build", "quillmoor"))
    return checkout


def line_buffered(env):
    """The environment with which stdbuf runs a program: every program of a block prints line by line.
    stdbuf preloads its library ahead of a sanitizer build's runtime, which then must not object."""
    listing = subprocess.run(["stdbuf", "-oL", "-eL", "env", "-0"], env=env, capture_output=True, text=True,
                             check=True).stdout
    buffered = dict(entry.split("=", 1) for entry in listing.split("\0") if "=" in entry)
    buffered["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return buffered


def xdotool(env, *args):
    try:
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=30).stdout
    except subprocess.TimeoutExpired:
        return ""


def wait_for(path, text, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path, encoding="utf-8", errors="replace") as f:
            if text in f.read():
                return True
        time.sleep(0.05)
    return False


def focus(env, log, key, heard):
    """The game's window, focused once the game hears keys; None when it does not."""
    window = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "Quillmoor").split()
    if not window:
        return None
    xdotool(env, "windowfocus", "--sync", window[0])
    # Keys pressed before the game has the focus are lost: tap a harmless key until one arrives.
    for _ in range(50):
        xdotool(env, "key", key)
        if wait_for(log, heard, 0.2):
            return window[0]
    return None


def play(env, log):
    """Holds Right, presses space, clicks and leaves with Escape, once the game hears keys."""
    window = focus(env, log, "z", "key 122 down")
    if not window:
        return "no window appeared, or the game heard no key"
    # Released only once the game has heard it go down, so that some step sees it held however slow the game runs.
    xdotool(env, "keydown", "Right")
    heard = wait_for(log, "key 273 down")
    time.sleep(0.5)
    xdotool(env, "keyup", "Right")
    if not heard:
        return "the game did not hear Right"
    xdotool(env, "key", "space")
    if not wait_for(log, "burst"):
        return "space made no burst"
    xdotool(env, "mousemove", "--window", window, "100", "100", "click", "1")
    if not wait_for(log, "click at"):
        return "a click was not heard"
    time.sleep(0.3)
    xdotool(env, "key", "Escape")
    return None


def play_maze(env, log):
    """Bumps into the wall left of the start, steps right, saves a picture and leaves with Escape."""
    if not focus(env, log, "Left", "a wall at"):
        return "no window appeared, or the game heard no key"
    for key, heard in (("Right", "the player steps to"), ("s", "saved maze.png")):
        xdotool(env, "key", key)
        if not wait_for(log, heard):
            return f"{key} was not heard"
    xdotool(env, "key", "Escape")
    return None


PLAYERS = {None: play, "maze": play_maze}


def run_shell(body, scratch, env, player, timeout=60):
    """Runs one shell block, played by the player given; answers its exit code, its output and what
    went wrong playing it."""
    log = os.path.join(scratch, "output.log")
    with open(log, "w") as out:
        process = subprocess.Popen(["bash", "-euo", "pipefail", "-c", body], cwd=scratch, env=env, stdout=out,
                                   stderr=subprocess.STDOUT)
        problem = player(env, log) if player else None
        if problem:
            process.kill()
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            code, problem = process.wait(), "timed out"
    with open(log, encoding="utf-8", errors="replace") as f:
        return code, f.read(), problem


def loudest_sample(path):
    """The largest magnitude in a 32-bit float WAV file; 0 when it holds none."""
    if not os.path.exists(path):
        return 0.0
    with open(path, "rb") as f:
        data = f.read()
    start = data.find(b"data")
    if start < 0:
        return 0.0
    samples = data[start + 8:]
    count = len(samples) // 4
    return max((abs(v) for v in struct.unpack(f"<{count}f", samples[:count * 4])), default=0.0)


def check_played(output, capture):
    failures = []
    moved = re.search(r"goodbye from x = (-?\d+)", output)
    if not moved or int(moved.group(1)) <= 0:
        failures.append("holding Right did not move the hero right")
    loudest = loudest_sample(capture)
    if loudest < 0.05:
        failures.append("the blip was not heard in the audio capture")
    elif loudest > 0.5:
        failures.append(f"the blip peaks at {loudest:.2f}, leaving no room for other sounds")
    return failures


def pixels(path):
    """Width and RGB bytes of a picture, read through ImageMagick; (0, b"") when it cannot be read."""
    converted = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True)
    if converted.returncode != 0:
        return 0, b""
    header = converted.stdout.split(maxsplit=4)   # P6, width, height, maxval, data
    return int(header[1]), header[4]


def check_maze(picture):
    """The maze's picture: its first line of walls drawn on top and seams between the tiles. Only wall
    cells are looked at: no one walks on them."""
    width, data = pixels(picture)
    if not width:
        return ["the maze's picture cannot be read"]

    def colour(x, y):
        at = 3 * (y * width + x)
        return tuple(data[at:at + 3])

    def grey(c):
        return c[0] > 60 and abs(c[0] - c[1]) < 25 and abs(c[1] - c[2]) < 25

    def corner(column, line):   # the top-left corner of a cell of the 15 x 9 map of 32-pixel cells
        return 80 + 32 * (column - 1), 96 + 32 * (line - 1)

    failures = []
    # The seventh line, "###.#.###...", has walls where the third has floor.
    for column, line in ((1, 1), (2, 7), (8, 7)):
        x, y = corner(column, line)
        if not grey(colour(x + 6, y + 6)):
            failures.append(f"no wall drawn at column {column} of line {line}: {colour(x + 6, y + 6)}")
    x, y = corner(3, 7)
    if max(colour(x, y + 8)) > 60:
        failures.append(f"no seam between the walls of line 7: {colour(x, y + 8)}")
    return failures


def main():
    engine = os.path.abspath(sys.argv[1])
    failures = []
    server, display = start_display()
    try:
        with tempfile.TemporaryDirectory() as scratch:
            capture = os.path.join(scratch, "capture.wav")
            env = line_buffered(dict(os.environ, RIRA=stand_in_checkout(scratch, engine), DISPLAY=display,
                                     SDL_AUDIODRIVER="dummy", RIRA_UNATTENDED="1", RIRA_GL_STRICT="1",
                                     QUILLMOOR_SETTINGS_DIR=os.path.join(scratch, "settings")))
            output = None
            for line, language, annotation, argument, body in blocks(GUIDE):
                where = f"getting-started.md:{line}"
                if language == "lua":
                    path = os.path.join(scratch, argument if annotation == "file" else MAIN)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "a", encoding="utf-8") as f:
                        f.write(body)
                elif language == "sh":
                    player = PLAYERS[argument] if annotation == "drive" else None
                    run_env = dict(env, QUILLMOOR_AUDIO_CAPTURE=capture) if player is play else env
                    code, output, problem = run_shell(body, scratch, run_env, player)
                    if code != 0 or problem:
                        failures.append(f"{where}: exit code {code}{', ' + problem if problem else ''}\n{output}")
                        break
                    if player is play:
                        failures += [f"{where}: {f}\n{output}" for f in check_played(output, capture)]
                    elif player is play_maze:
                        failures += [f"{where}: {f}" for f in check_maze(os.path.join(scratch, "maze", "maze.png"))]
                elif language == "text" and annotation == "output":
                    missing = [t for t in body.splitlines() if t.strip() and t not in (output or "")]
                    failures += [f"{where}: missing in the output: {t}\n{output}" for t in missing]
                else:
                    failures.append(f"{where}: a {language or 'plain'} block that the test does not run")
    finally:
        server.terminate()
        server.wait()
    print("\n".join(failures) if failures else "every block of the guide ran as it says")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
