#!/usr/bin/env python3
"""Runs one Lua-script case with the real engine in a fresh game folder.

A case file is split into sections by lines of the form `--[[name: argument]]`:
  file: <path>        the following lines become that file of the game folder
  shell               the following lines run in the game folder before the engine (bash)
  expect              the engine's standard output must equal the following lines
  expect-contains     each following line must appear in the standard output
  expect-stderr-contains  each following line must appear in the standard error
  exit: <code>        the expected exit code (default 0)
  timeout: <seconds>  how long the engine may run (default 30)
  env: NAME=value     an environment variable for the engine
  drive               the following lines run (bash) beside the engine, on a virtual
                      X display that both share; the engine must end by itself
  expect-file: <path> that file of the game folder, after the run, must equal the following lines
"""
import os
import re
import subprocess
import sys
import tempfile
import types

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


def start_display():
    """A virtual X server on a free display; returns it and the display name.
    Keys never repeat on it, however slowly a loaded machine sends them."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
         "-ardelay", "3600000"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    return server, ":" + number


def run_driven(engine, game, env, drive, timeout):
    """Runs the engine and the drive script side by side on their own display."""
    server, display = start_display()
    env = dict(env, DISPLAY=display)
    process = subprocess.Popen([engine], cwd=game, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        driver = subprocess.run(["bash", "-euc", drive], cwd=game, env=env, capture_output=True, timeout=timeout)
        drive_output = driver.stdout + driver.stderr if driver.returncode != 0 else None
    except subprocess.TimeoutExpired as expired:
        drive_output = (expired.stdout or b"") + (expired.stderr or b"") + b"(timed out)"
    try:
        if drive_output is not None:
            process.kill()
        stdout, stderr = process.communicate(timeout=timeout)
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
    sections = parse(case)
    expected_exit, timeout, env, drive = 0, 30.0, dict(os.environ), None
    with tempfile.TemporaryDirectory() as game:
        for name, arg, lines in sections:
            body = "".join(lines)
            if name == "file":
                target = os.path.join(game, arg)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8") as f:
                    f.write(body)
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
        env["RIRA_TEST_GAME"] = game
        if drive is None:
            result = subprocess.run([engine], cwd=game, env=env, capture_output=True, timeout=timeout)
        else:
            result = run_driven(engine, game, env, drive, timeout)
        stdout = result.stdout.decode("utf-8", "replace")
        stderr = result.stderr.decode("utf-8", "replace")
        failures = check(sections, stdout, stderr, result.returncode, expected_exit)
        failures += check_files(sections, game)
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


if __name__ == "__main__":
    sys.exit(main())
