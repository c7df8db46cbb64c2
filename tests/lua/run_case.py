#!/usr/bin/env python3
"""Runs one Lua-script case with the real engine in a fresh game folder.

A case file is split into sections by lines of the form `--[[name: argument]]`:
  file: <path>        the following lines become that file of the game folder
  lib: <name>         tests/lua/lib/<name> is copied to the game folder's top (frames.lua: grabbing frames)
  shell               the following lines run in the game folder before the engine (bash)
  expect              the engine's standard output must equal the following lines
  expect-contains     each following line must appear in the standard output
  expect-stderr-contains  each following line must appear in the standard error
  exit: <code>        the expected exit code (default 0)
  timeout: <seconds>  how long the engine may run (default 110, within ctest's 120: a loaded
                      machine may make a case slow, and only a hang should fail it)
  screen: <w>x<h>     the engine runs on a virtual display of its own of that size (as with drive)
  sanitizer: skip     the sanitizer build does not run the case (it checks only what other tests run there)
  env: NAME=value     an environment variable for the engine
  drive               the following lines run (bash) beside the engine, on a virtual
                      X display that both share; the engine must end by itself. `grab [window]`
                      there takes the picture of the engine's window for expect-image;
                      $RIRA_ENGINE_PID is the engine's process id (for signals)
  expect-file: <path> that file of the game folder, after the run, must equal the following lines
  expect-image: [<reference.png>] [<tolerance>]
                      the grabbed picture must equal the PNG (a path beside the case), each colour
                      channel within the tolerance (default 0); each following line `x y #rrggbb`
                      names a pixel that must have that colour, within the same tolerance. When it
                      does not, the grabbed picture is kept in failed-images/ for a person to see
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

LIB_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib")
SECTION = re.compile(r"^--\[\[([a-z-]+)(?::\s*(.*?))?\]\]\s*$")


def parse(path):
    sections = []
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            match = SECTION.match(line)
            if match:
                current = [match.group(1), match.group(2), []]
                sections.append(current)
            elif current is not None:
                current[2].append(line)
    return sections


def start_display(screen="1920x1080"):
    """A virtual X server on a free display; returns it and the display name.
    Keys never repeat on it, however slowly a loaded machine sends them."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24", "-nolisten", "tcp",
         "-ardelay", "3600000"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    return server, ":" + number


# Drive scripts call `grab` to take the window's picture once it shows what the case checks.
GRAB_FUNCTION = """grab() {
  local window=${1:-$(xdotool search --sync --onlyvisible --name Quillmoor | head -1)}
  import -window "$window" -depth 8 ppm:"$RIRA_GRAB"
}
"""


def run_alone(engine, game, env, timeout):
    """Runs the engine by itself; one that runs too long is stopped, and what it wrote so far is kept."""
    try:
        return subprocess.run([engine], cwd=game, env=env, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        stderr = (expired.stderr or b"") + b"\n(stopped after %d s)\n" % timeout
        return types.SimpleNamespace(returncode="timeout", stdout=expired.stdout or b"", stderr=stderr)


def run_driven(engine, game, env, drive, timeout, screen):
    """Runs the engine and the drive script side by side on their own display."""
    server, display = start_display(screen)
    env = dict(env, DISPLAY=display)
    deadline = time.monotonic() + timeout
    process = subprocess.Popen([engine], cwd=game, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        driver = subprocess.run(["bash", "-euc", GRAB_FUNCTION + drive], cwd=game,
                                env=dict(env, RIRA_ENGINE_PID=str(process.pid)), capture_output=True, timeout=timeout)
        drive_output = driver.stdout + driver.stderr if driver.returncode != 0 else None
    except subprocess.TimeoutExpired as expired:
        drive_output = (expired.stdout or b"") + (expired.stderr or b"") + b"(timed out)"
    try:
        if drive_output is not None:
            process.kill()
        stdout, stderr = process.communicate(timeout=max(deadline - time.monotonic(), 0))
    except subprocess.TimeoutExpired:
        process.kill()
        stdout, stderr = process.communicate()
    finally:
        server.terminate()
        server.wait()
    if drive_output is not None:
        stderr += b"\n--- drive failed ---\n" + drive_output
    return types.SimpleNamespace(returncode=process.returncode, stdout=stdout, stderr=stderr)


def main():
    engine, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    # A drive's Ctrl+C reaches the engine as a terminal's would, also when the
    # tests run as a background job, which starts with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sections = parse(case)
    expected_exit, timeout, env, drive, screen = 0, 110.0, dict(os.environ), None, None
    with tempfile.TemporaryDirectory() as game, tempfile.TemporaryDirectory() as scratch:
        env["RIRA_GRAB"] = os.path.join(scratch, "grab.ppm")
        for name, arg, lines in sections:
            body = "".join(lines)
            if name == "file":
                target = os.path.join(game, arg)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8") as f:
                    f.write(body)
            elif name == "lib":
                shutil.copy(os.path.join(LIB_DIR, arg), os.path.join(game, arg))
            elif name == "shell":
                subprocess.run(["bash", "-euc", body], cwd=game, check=True)
            elif name == "exit":
                expected_exit = int(arg)
            elif name == "timeout":
                timeout = float(arg)
            elif name == "env":
                key, _, value = arg.partition("=")
                env[key] = value
            elif name == "drive":
                drive = body
            elif name == "screen":
                screen = arg
        env["RIRA_TEST_GAME"] = game
        if drive is None and screen is None:
            result = run_alone(engine, game, env, timeout)
        else:
            result = run_driven(engine, game, env, drive or "", timeout, screen or "1920x1080")
        stdout = result.stdout.decode("utf-8", "replace")
        stderr = result.stderr.decode("utf-8", "replace")
        failures = check(sections, stdout, stderr, result.returncode, expected_exit)
        failures += check_files(sections, game)
        failures += check_images(sections, case, env["RIRA_GRAB"])
    if failures:
        print("\n".join(failures))
        print("--- stdout ---\n" + stdout + "--- stderr ---\n" + stderr)
        return 1
    return 0


def check(sections, stdout, stderr, code, expected_exit):
    failures = []
    if code != expected_exit and code != expected_exit % 256:
        failures.append(f"exit code {code}, expected {expected_exit}")
    for name, _, lines in sections:
        body = "".join(lines)
        if name == "expect" and stdout != body:
            failures.append("standard output differs from the expected text:\n" + body)
        elif name in ("expect-contains", "expect-stderr-contains"):
            text = stdout if name == "expect-contains" else stderr
            for line in lines:
                if line.strip() and line.rstrip("\n") not in text:
                    failures.append(f"missing in output: {line.rstrip()}")
    return failures


def check_files(sections, game):
    failures = []
    for name, arg, lines in sections:
        if name != "expect-file":
            continue
        path = os.path.join(game, arg)
        body = "".join(lines)
        if not os.path.exists(path):
            failures.append(f"missing file: {arg}")
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if text != body:
            failures.append(f"file {arg} differs from the expected text:\n{body}--- it holds ---\n{text}")
    return failures


def read_png(path):
    """The pixels of a reference picture, read through ImageMagick as an 8-bit RGB PPM."""
    return parse_ppm(subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                                    capture_output=True).stdout)


def write_png(path, width, height, rgb):
    ppm = b"P6\n%d %d\n255\n" % (width, height) + rgb
    subprocess.run(["convert", "ppm:-", path], input=ppm, check=True)


def read_ppm(path):
    with open(path, "rb") as f:
        return parse_ppm(f.read())


def parse_ppm(data):
    """The pixels of a binary PPM with 8-bit channels: (width, height, RGB bytes)."""
    fields = re.match(rb"P6\s+(?:#[^\n]*\s+)*(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not fields or int(fields.group(3)) != 255:
        raise ValueError("the picture is not an 8-bit PPM")
    width, height = int(fields.group(1)), int(fields.group(2))
    return width, height, data[fields.end():fields.end() + width * height * 3]


def compare_images(grabbed, reference, tolerance):
    """A failure message, or None when the pictures match within the tolerance."""
    (width, height, pixels), (ref_width, ref_height, ref_pixels) = grabbed, reference
    if (width, height) != (ref_width, ref_height):
        return f"picture is {width}x{height}, the reference {ref_width}x{ref_height}"
    differing, first = 0, None
    for i in range(0, len(pixels), 3):
        if max(abs(a - b) for a, b in zip(pixels[i:i + 3], ref_pixels[i:i + 3])) > tolerance:
            differing += 1
            if first is None:
                first = i // 3
    if not differing:
        return None
    x, y = first % width, first // width
    return (f"{differing} pixels differ from the reference by more than {tolerance}; the first at {x} {y}: "
            f"{hex_colour(pixels, first)}, expected {hex_colour(ref_pixels, first)}")


def check_points(image, lines, tolerance):
    width, height, pixels = image
    failures = []
    for line in lines:
        if not line.strip():
            continue
        x, y, colour = line.split()
        x, y, expected = int(x), int(y), bytes.fromhex(colour.lstrip("#"))
        if not (0 <= x < width and 0 <= y < height):
            failures.append(f"point {x} {y} lies outside the {width}x{height} picture")
            continue
        index = y * width + x
        actual = pixels[index * 3:index * 3 + 3]
        if max(abs(a - b) for a, b in zip(actual, expected)) > tolerance:
            failures.append(f"pixel {x} {y} is {hex_colour(pixels, index)}, expected #{expected.hex()}")
    return failures


def hex_colour(pixels, index):
    return "#" + pixels[index * 3:index * 3 + 3].hex()


def check_images(sections, case, grab):
    failures = []
    for name, arg, lines in sections:
        if name != "expect-image":
            continue
        if not os.path.exists(grab):
            return ["no picture was grabbed: the drive section must call grab"]
        image = read_ppm(grab)
        words = (arg or "").split()
        references = [word for word in words if word.endswith(".png")]
        tolerance = next((int(word) for word in words if word.isdigit()), 0)
        for reference in references:
            failure = compare_images(image, read_png(os.path.join(os.path.dirname(case), reference)), tolerance)
            if failure:
                failures.append(failure)
        failures += check_points(image, lines, tolerance)
        if failures:
            failures.append("grabbed picture kept at " + keep_image(case, image))
    return failures


def keep_image(case, image):
    """Keeps a failed case's picture under the working folder, named after the case."""
    folder = os.path.abspath("failed-images")
    os.makedirs(folder, exist_ok=True)
    room = os.path.basename(os.path.dirname(os.path.abspath(case)))
    path = os.path.join(folder, room + "-" + os.path.splitext(os.path.basename(case))[0] + ".png")
    write_png(path, *image)
    return path


if __name__ == "__main__":
    sys.exit(main())
