"""The command-line client as a newcomer uses it: each command of its header,
typed into the real client against the real engine."""
import os
import queue
import signal
import subprocess
import sys
import threading
import time
import unittest

from harness import ROOT, GameTest, wait_until
from test_session import GAME

CLIENT = os.path.join(ROOT, "tools", "kx2hb_client.py")
MAIN = "Data/Scripts/main.lua"


class ClientProcess:
    """tools/kx2hb_client.py with a pipe for its commands and its printed lines."""

    def __init__(self, port):
        self.process = subprocess.Popen([sys.executable, CLIENT, "--port", str(port), "--timeout", "20"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def type(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()

    def expect(self, prefix, timeout=30):
        """Lines up to the first that begins with the prefix; fails on a timeout or the end."""
        deadline = time.monotonic() + timeout
        taken = []
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("no %r in %r" % (prefix, self.seen))
            if line is None:
                raise AssertionError("the client ended without %r: %r" % (prefix, self.seen))
            self.seen.append(line)
            taken.append(line)
            if line.startswith(prefix):
                return taken

    def run(self, command, prefix):
        self.type(command)
        return self.expect(prefix)

    def leave(self):
        self.process.stdin.close()
        return self.process.wait(10)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        if not self.process.stdin.closed:
            self.process.stdin.close()


class ClientTest(GameTest):
    def start_client(self, **options):
        game = self.start(GAME, **options)
        client = ClientProcess(game.wait_listening())
        self.addCleanup(client.close)
        return game, client

    def test_break_wait_stack_eval_step_delete_and_continue(self):
        _, client = self.start_client()
        client.type("break %s 4" % MAIN)
        client.run("eval go = true", "(no values)")
        client.run("wait", "stopped at %s:4 in tick" % MAIN)
        lines = client.run("stack", "#1 ")
        self.assertEqual(lines[-2:], ["#0 %s:4 in tick" % MAIN, "#1 %s:14 in ?" % MAIN])
        client.run("eval n * 10", "= 10")
        client.run("eval 1 n", "= 1")
        client.run("step", "stopped at %s:5 in tick" % MAIN)
        client.run("step over", "stopped at %s:6 in tick" % MAIN)
        self.assertNotIn("in tick", client.run("step out", "stopped at ")[-1])
        client.run("step into", "stopped at ")
        client.type("delete %s 4" % MAIN)
        client.run("continue", "running")
        first = int(client.run("eval frames", "= ")[-1][2:])
        self.assertTrue(wait_until(lambda: int(client.run("eval frames", "= ")[-1][2:]) > first + 2))
        client.type("quit")
        self.assertEqual(client.process.wait(10), 0)

    def test_pause_errors_messages_logs_and_delete_all(self):
        _, client = self.start_client()
        client.run("eval go = true", "(no values)")
        client.run("pause", "paused between frames")
        client.run("stack", "paused between frames: no Lua code is running")
        client.run("eval 6 * 7", "= 42")
        client.run("eval \"it's\" .. 'x'", "= \"it'sx\"")
        client.run("continue", "running")
        client.run("stack", "running: no stack")
        client.type("eval message = true")
        client.expect("message: table: ")
        client.type("break %s 14 n ==" % MAIN)
        client.expect("log: kx2hb: Error compiling breakpoint thunk")
        client.run("wait", "stopped at %s:14" % MAIN)
        client.type("delete-all")
        client.run("continue", "running")
        # The error ends the coroutine: nothing runs line 14 afterwards.
        client.type("eval fail = true")
        client.expect("error: %s:16: boom" % MAIN)
        client.expect("stopped at [C]:-1 in error")
        client.run("wait", "stopped at ")
        self.assertEqual(client.run("stack", "#1 ")[-2:], ["#0 [C]:-1 in error", "#1 %s:16 in ?" % MAIN])
        client.run("continue", "running")
        client.run("eval frames > 0", "= true")

    def test_a_client_that_leaves_lets_the_paused_game_go_on(self):
        game, client = self.start_client()
        client.run("eval go = true", "(no values)")
        client.run("pause", "paused between frames")
        self.assertEqual(client.leave(), 0)
        self.assertTrue(wait_until(lambda: "kx2hb: Going on: no client is left\n" in game.stderr, 20),
                        "".join(game.stderr))
        other = ClientProcess(game.port)
        self.addCleanup(other.close)
        first = int(other.run("eval frames", "= ")[-1][2:])
        self.assertTrue(wait_until(lambda: int(other.run("eval frames", "= ")[-1][2:]) > first + 2))

    def test_sigterm_ends_a_paused_game(self):
        game, client = self.start_client()
        client.type("break %s 4" % MAIN)
        client.run("eval go = true", "(no values)")
        client.run("wait", "stopped at %s:4" % MAIN)
        game.process.send_signal(signal.SIGTERM)
        self.assertEqual(game.process.wait(10), 0)
        client.expect("the game closed the connection")


if __name__ == "__main__":
    unittest.main()
