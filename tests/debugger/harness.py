"""Runs the real engine with its debugger on, in a fresh game folder on a virtual
display, and connects the command-line client's library to it."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "lua"))

import kx2hb_client  # noqa: E402
import run_case  # noqa: E402

ENGINE = os.environ.get("KX2HB_ENGINE", os.path.join(ROOT, "build", "quillmoor"))
MESSAGES = kx2hb_client.load_messages(os.environ.get("KX2HB_MESSAGES"))
debug_pb2, broadcast_pb2 = MESSAGES
LISTENING = re.compile(r"kx2hb: Listening on ([0-9.]+):([0-9]+)")
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:")


class Game:
    """The engine running main.lua; `port` is where its debugger listens, if on."""

    def __init__(self, main_lua, env=None, debugger=True, display=None):
        self.folder = tempfile.mkdtemp(prefix="kx2hb-game-")
        scripts = os.path.join(self.folder, "Data", "Scripts")
        os.makedirs(scripts)
        with open(os.path.join(scripts, "main.lua"), "w") as f:
            f.write(main_lua)
        self.server = None
        if display is None:
            self.server, display = run_case.start_display()
        full_env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", RIRA_UNATTENDED="1",
                        QUILLMOOR_SETTINGS_DIR=os.path.join(self.folder, "settings"))
        for name in list(full_env):
            if name.startswith("QUILLMOOR_DEBUGGER"):
                del full_env[name]
        if debugger:
            full_env["QUILLMOOR_DEBUGGER"] = "1"
        full_env.update(env or {})
        self.process = subprocess.Popen([ENGINE], cwd=self.folder, env=full_env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.stderr = []
        self.stdout = []
        self.port = None
        self.listening = threading.Event()
        self.readers = [threading.Thread(target=self._read, args=(self.process.stderr, self.stderr, True), daemon=True),
                        threading.Thread(target=self._read, args=(self.process.stdout, self.stdout, False), daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, lines, watch):
        for raw in stream:
            line = raw.decode("utf-8", "replace")
            lines.append(line)
            match = LISTENING.search(line) if watch else None
            if match:
                self.port = int(match.group(2))
                self.listening.set()

    def wait_listening(self, timeout=90):
        if not self.listening.wait(timeout):
            raise AssertionError("the debugger did not start:\n" + "".join(self.stderr))
        return self.port

    def connect(self, token=None):
        self.wait_listening()
        return kx2hb_client.Client(debug_pb2, "127.0.0.1", self.port, token=token, timeout=30)

    def stop(self, timeout=10):
        """Asks the game to end as a window close would; returns its exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()

    def sanitizer_reports(self):
        """What the sanitizer build said about the game, once it has ended."""
        for reader in self.readers:
            reader.join(10)
        return [line for line in self.stderr if SANITIZER_REPORT.search(line)]

    def close(self):
        self.stop()
        self.sanitizer_reports()
        self.process.stdout.close()
        self.process.stderr.close()
        if self.server:
            self.server.terminate()
            self.server.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class GameTest(unittest.TestCase):
    """A test case whose games are closed after each test."""

    def start(self, main_lua, **options):
        game = Game(main_lua, **options)
        self.addCleanup(self._check_sanitizer, game)
        self.addCleanup(game.close)
        return game

    def _check_sanitizer(self, game):
        self.assertEqual(game.sanitizer_reports(), [], "".join(game.stderr))

    def session(self, main_lua, **options):
        game = self.start(main_lua, **options)
        client = game.connect()
        self.addCleanup(client.close)
        return game, client


def wait_until(predicate, timeout=60, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return False
