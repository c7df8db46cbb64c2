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
"""
import os
import re
import subprocess
import sys
import tempfile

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


def main():
    engine, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    sections = parse(case)
    expected_exit, timeout, env = 0, 30.0, dict(os.environ)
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
        env["RIRA_TEST_GAME"] = game
        result = subprocess.run([engine], cwd=game, env=env, capture_output=True, timeout=timeout)
        stdout = result.stdout.decode("utf-8", "replace")
        stderr = result.stderr.decode("utf-8", "replace")
        failures = check(sections, stdout, stderr, result.returncode, expected_exit)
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


if __name__ == "__main__":
    sys.exit(main())
