#!/usr/bin/env python3
"""Measures which Lua cases the sanitizer build must run.

Runs every test of a coverage build (configured with --coverage), each writing
its counts to a folder of its own, and lists the Lua and sample cases in the
order that each adds the most engine lines that neither the unit tests nor the
cases before it run. A case that adds fewer than --min-lines lines runs nothing
under a sanitizer that the others do not: it is marked `--[[sanitizer: skip]]`
(with --mark) so that only the normal build runs it.

    cmake -S . -B build-coverage -DCMAKE_BUILD_TYPE=Debug -DRIRA_BUILD_BENCHMARKS=OFF \\
          -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \\
          -DCMAKE_EXE_LINKER_FLAGS="--coverage -Wl,--wrap=_exit $PWD/tools/case_coverage_exit.c"
    cmake --build build-coverage -j
    xvfb-run -a -s "-screen 0 1920x1080x24" env SDL_AUDIODRIVER=dummy RIRA_UNATTENDED=1 \\
          tools/case_coverage.py build-coverage [--mark]
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINE_FOLDERS = ("zlcore", "uslscore", "dezadazi", "game", "KXEffects", "sound_events", "audio-events", "Proto",
                  "aku", "host")
CASE_TEST = re.compile(r"^(lua|sample)\.")


def ctest_tests(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    tests = []
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = dict(os.environ)
        for assignment in properties.get("ENVIRONMENT", []):
            key, _, value = assignment.partition("=")
            env[key] = value
        tests.append((test["name"], test["command"], properties.get("WORKING_DIRECTORY"), env))
    return tests


def counts_folder(counts, name):
    """Each case counts on its own; the other tests add up in one folder."""
    return os.path.join(counts, name if CASE_TEST.match(name) else "others")


def run_test(test, counts):
    name, command, cwd, env = test
    env = dict(env, GCOV_PREFIX=counts_folder(counts, name), GCOV_PREFIX_STRIP="0")
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=600)
    return name, result.returncode


def covered_lines(build, folder):
    """The engine's source lines that ran, from the counts one test wrote."""
    lines = set()
    prefix = os.path.join(folder, build.lstrip("/"))
    for directory, _, files in os.walk(prefix):
        counts = [f for f in files if f.endswith(".gcda")]
        if not counts:
            continue
        objects = os.path.join(build, os.path.relpath(directory, prefix))
        for name in counts:
            notes = os.path.join(objects, name[:-5] + ".gcno")
            if os.path.exists(notes) and not os.path.exists(os.path.join(directory, name[:-5] + ".gcno")):
                os.link(notes, os.path.join(directory, name[:-5] + ".gcno"))
        output = subprocess.run(["gcov", "--json-format", "--stdout"] + counts, cwd=directory,
                                capture_output=True, text=True).stdout
        for document in output.splitlines():
            if not document.startswith("{"):
                continue
            report = json.loads(document)
            for source in report["files"]:
                compiled_in = report.get("current_working_directory", directory)
                path = os.path.relpath(os.path.realpath(os.path.join(compiled_in, source["file"])), ROOT)
                if path.split(os.sep)[0] not in ENGINE_FOLDERS or "/tests/" in "/" + path:
                    continue
                lines.update((path, line["line_number"]) for line in source["lines"] if line["count"] > 0)
    return lines


def case_file(name):
    return os.path.join(ROOT, "tests", "lua", "cases", name[len("lua."):] + ".lua")


def mark(name):
    path = case_file(name)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if "--[[sanitizer: skip]]" not in text:
        with open(path, "w", encoding="utf-8") as f:
            f.write("--[[sanitizer: skip]]\n" + text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="a build folder configured with --coverage")
    parser.add_argument("--min-lines", type=int, default=1)
    parser.add_argument("--mark", action="store_true", help="mark the cases the sanitizer build can leave out")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory() as counts:
        tests = ctest_tests(build)
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            for name, code in pool.map(lambda test: run_test(test, counts), tests):
                if code != 0:
                    print(f"{name} failed ({code}): its counts are used all the same", file=sys.stderr)
        units = covered_lines(build, counts_folder(counts, ""))
        cases = {name: covered_lines(build, counts_folder(counts, name)) for name, *_ in tests if CASE_TEST.match(name)}
    print(f"unit tests and other programs: {len(units)} engine lines")
    cases_run = dict(cases)
    seen, chosen = set(units), []
    while cases:
        name = max(cases, key=lambda n: len(cases[n] - seen))
        gain = len(cases[name] - seen)
        if gain < args.min_lines:
            break
        seen |= cases.pop(name)
        chosen.append(name)
        print(f"{gain:6d}  {name} (of {len(cases_run[name])} lines)")
    print(f"the sanitizer build runs {len(chosen)} cases; {len(cases)} add fewer than {args.min_lines} lines each:")
    for name in sorted(cases):
        print(f"        {name}: {len(cases[name] - seen)} of {len(cases[name])} lines")
        if args.mark and name.startswith("lua."):
            mark(name)


if __name__ == "__main__":
    main()
