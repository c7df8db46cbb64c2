"""The debugger's sockets, seen from outside: when they exist, where they listen,
how frames are taken apart, and how connections end."""
import os
import signal
import socket
import struct
import time
import unittest

from harness import GameTest, debug_pb2, kx2hb_client, wait_until

# The game prints once its first frame has run, after the debugger started.
GAME = """RIRASim.openWindow("transport", 320, 240)
local clock = RIRACoroutine.new()
clock:run(function()
  coroutine.yield()
  print("running")
  io.stdout:flush()
  while true do coroutine.yield() end
end)
"""


def process_sockets(pid):
    """(tcp listeners as 'address:port', number of udp sockets) that the process holds."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    listeners, udp = [], 0
    for table in ("tcp", "tcp6", "udp", "udp6"):
        with open("/proc/%d/net/%s" % (pid, table)) as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                if fields[9] not in inodes:
                    continue
                if table.startswith("udp"):
                    udp += 1
                elif fields[3] == "0A":
                    address, port = fields[1].split(":")
                    listeners.append("%s:%d" % (socket.inet_ntoa(struct.pack("<I", int(address, 16)))
                                                if len(address) == 8 else address, int(port, 16)))
    return listeners, udp


def request_bytes(**requests):
    envelope = debug_pb2.DebugRequestMessage()
    for name, fields in requests.items():
        extension = envelope.Extensions[getattr(debug_pb2, name)]
        extension.SetInParent()
        for key, value in fields.items():
            setattr(extension, key, value)
    return envelope.SerializeToString()


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


def closed_by_peer(sock, timeout=30):
    sock.settimeout(timeout)
    try:
        while True:
            data = sock.recv(4096)
            if not data:
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class TransportTest(GameTest):
    def test_off_by_default_no_listener_and_no_datagram_socket(self):
        game = self.start(GAME, debugger=False)
        self.assertTrue(wait_until(lambda: "running\n" in game.stdout, 90), "".join(game.stderr))
        self.assertEqual(process_sockets(game.process.pid), ([], 0))

    def test_on_it_listens_on_loopback_only_and_sends_no_datagram(self):
        game = self.start(GAME)
        port = game.wait_listening()
        self.assertTrue(wait_until(lambda: "running\n" in game.stdout, 90))
        self.assertEqual(process_sockets(game.process.pid), (["127.0.0.1:%d" % port], 0))

    def test_a_frame_that_does_not_parse_is_dropped_and_the_next_answered(self):
        game, client = self.session(GAME)
        lacking_line = debug_pb2.DebugRequestMessage()
        lacking_line.Extensions[debug_pb2.request_breakpoint_add].file = "main.lua"
        garbage = frame(b"\xff\xff\xff") + frame(lacking_line.SerializePartialToString())
        empty = frame(b"")
        client.sock.sendall(garbage + empty + frame(request_bytes(request_status={})))
        status = client.wait_for("status")
        self.assertEqual((status.running, status.thread), (1, 0))
        stderr = "".join(game.stderr)
        self.assertIn("KX2hb: Bad message len 0x3\n", stderr)
        self.assertIn("KX2hb: Bad message len 0x%x\n" % len(lacking_line.SerializePartialToString()), stderr)

    def test_a_request_split_over_several_writes_is_taken_once_complete(self):
        _, client = self.session(GAME)
        data = frame(request_bytes(request_status={}))
        for byte in data:
            client.sock.sendall(bytes([byte]))
            time.sleep(0.002)
        self.assertEqual(client.wait_for("status").running, 1)

    def test_an_over_long_length_prefix_closes_the_connection(self):
        game, client = self.session(GAME)
        client.sock.sendall(struct.pack(">I", (16 << 20) + 1) + b"x" * 100)
        self.assertTrue(closed_by_peer(client.sock))
        # Others are still served.
        other = game.connect()
        self.addCleanup(other.close)
        self.assertEqual(other.status().running, 1)

    def test_clients_are_capped_at_four(self):
        game = self.start(GAME)
        clients = [game.connect() for _ in range(4)]
        for client in clients:
            self.addCleanup(client.close)
            self.assertEqual(client.status().running, 1)
        fifth = game.connect()
        self.addCleanup(fifth.close)
        self.assertTrue(closed_by_peer(fifth.sock))
        clients[0].close()
        # A place that frees up is given again.
        self.assertTrue(wait_until(lambda: self._connects(game)))

    def _connects(self, game):
        try:
            client = game.connect()
        except OSError:
            return False
        try:
            return client.status().running == 1
        except (kx2hb_client.Closed, OSError):
            return False
        finally:
            client.close()

    def test_at_exit_clients_get_the_closing_frame_and_the_game_ends_quickly(self):
        game = self.start(GAME)
        clients = [game.connect() for _ in range(2)]
        for client in clients:
            self.addCleanup(client.close)
            client.status()
        started = time.monotonic()
        game.process.terminate()
        for client in clients:
            # Replies sent before the end may come first.
            with self.assertRaisesRegex(kx2hb_client.Closed, "closing frame"):
                while True:
                    client.receive()
        self.assertLess(time.monotonic() - started, 3)
        for client in clients:
            self.assertTrue(closed_by_peer(client.sock))
        self.assertEqual(game.process.wait(10), 0)

    def test_connect_and_disconnect_while_replies_go_to_all(self):
        game, client = self.session(GAME)
        client.evaluate("function spam() for i = 1, 50 do KX2hb.sendMessage(i) end end")
        for _ in range(20):
            passer = game.connect()
            client.evaluate("spam()")
            passer.close()
        self.assertEqual(client.status().running, 1)


def resident_kilobytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for row in f:
            if row.startswith("VmRSS:"):
                return int(row.split()[1])
    return 0


def raw_connection(port, receive_buffer=None):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.connect(("127.0.0.1", port))
    return sock


class HostilePeerTest(GameTest):
    def test_a_burst_of_pause_requests_is_one_pause(self):
        game, client = self.session(GAME)
        # Each pause used to nest a pause loop: this many overflowed the stack.
        client.sock.sendall(frame(request_bytes(request_pause={})) * 60000)
        self.assertEqual(client.wait_for("status").running, 0)
        client.resume()
        client.wait_for("status", lambda status: status.running == 1)
        self.assertIsNone(game.process.poll())
        self.assertEqual(client.evaluate("1 + 1")[1].values[0].number_value, 2)
        self.assertEqual(game.stop(), 0)

    def test_silent_peers_are_dropped_so_the_token_holder_gets_in(self):
        game = self.start(GAME, env={"QUILLMOOR_DEBUGGER_TOKEN": "s3cret"})
        port = game.wait_listening()
        # A first frame too long for a token is refused at once, not buffered.
        greedy = raw_connection(port)
        self.addCleanup(greedy.close)
        greedy.sendall(struct.pack(">I", (16 << 20) - 1) + b"x" * 65536)
        self.assertTrue(closed_by_peer(greedy, 2))
        self.assertTrue(wait_until(lambda: any("First frame too long" in line for line in game.stderr), 5))
        silent = [raw_connection(port) for _ in range(4)]
        for sock in silent:
            self.addCleanup(sock.close)
        # Silent peers hold every place but one: the friend gets in at once.
        friend = game.connect(token="s3cret")
        self.addCleanup(friend.close)
        self.assertEqual(friend.status().running, 1)
        self.assertTrue(closed_by_peer(silent[0], 2))
        for sock in silent:
            self.assertTrue(closed_by_peer(sock, 10))
        # The game's stderr is read by another thread: the line may trail the close.
        self.assertTrue(wait_until(
            lambda: "kx2hb: No first frame within 3000 ms, closing the connection\n" in game.stderr, 5))
        self.assertEqual(friend.status().running, 1)

    def test_a_peer_that_never_reads_is_dropped_and_memory_stays_bounded(self):
        # The sanitizer's quarantine would keep every freed reply and hide what is held.
        options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        game, client = self.session(GAME, env={"ASAN_OPTIONS": options})
        client.evaluate("big = string.rep('x', 2^20)")
        client.status()
        before = resident_kilobytes(game.process.pid)
        idle = raw_connection(game.port, receive_buffer=4096)
        self.addCleanup(idle.close)
        idle.sendall(frame(b"") + frame(request_bytes(request_evaluate={"id": 1, "expression": b"big"})) * 200)
        self.assertTrue(wait_until(
            lambda: "kx2hb: A client does not read its replies, closing the connection\n" in game.stderr, 30))
        grown = resident_kilobytes(game.process.pid) - before
        print("\nresident memory under a non-reading peer: %d KB before, %+d KB after 200 MB of replies"
              % (before, grown))
        self.assertLess(grown, 64 << 10)
        self.assertEqual(client.status().running, 1)

    def test_a_reply_over_the_cap_is_answered_with_an_error(self):
        _, client = self.session(GAME)
        kind, value = client.evaluate("string.rep('x', 5 * 2^20)")
        self.assertEqual(kind, "evaluation_error")
        self.assertRegex(value.message.decode(), r"^kx2hb: A reply of \d+ bytes was not sent: the limit is 4194304$")
        # A reply to all clients becomes a log line.
        client.evaluate("KX2hb.sendMessage(string.rep('y', 5 * 2^20))")
        self.assertEqual(client.messages, [])
        self.assertRegex(client.logs[-1], r"^kx2hb: A reply of \d+ bytes was not sent")
        self.assertEqual(client.evaluate("#string.rep('z', 2^20)")[1].values[0].number_value, 2 ** 20)


# Counts the requests served between two runs of a frame's script. One step a
# frame: a frame that ran no step would let two frames' shares count as one.
BACKLOG_GAME = """RIRASim.openWindow("backlog", 320, 240)
RIRASim.clearLoopFlags(RIRASim.LOOP_FLAGS_DEFAULT)
RIRASim.setLoopFlags(RIRASim.LOOP_FLAGS_FIXED)
n, most, last = 0, 0, 0
local clock = RIRACoroutine.new()
clock:run(function()
  coroutine.yield()
  print("running")
  io.stdout:flush()
  while true do
    most = math.max(most, n - last)
    last = n
    coroutine.yield()
  end
end)
"""

SPAM_ID = 100000
COUNT = frame(request_bytes(request_evaluate={"id": SPAM_ID, "expression": b"n = n + 1"}))


class BacklogTest(GameTest):
    """Requests that pile up while the game's main thread is held in an
    evaluation that waits for a file."""

    def held_session(self):
        game, client = self.session(BACKLOG_GAME)
        # The wait ends by itself after a minute, should the test never get to let it go.
        client.send(request_evaluate={"id": 1, "expression": b'os.execute("touch held; i=0; '
                                      b'while [ ! -e go ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done")'})
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(game.folder, "held"))))
        client.next_id = 2
        release = lambda: open(os.path.join(game.folder, "go"), "w").close()  # noqa: E731
        self.addCleanup(release)
        return game, client, release

    def test_the_requests_of_a_peer_that_leaves_are_dropped(self):
        game, client, release = self.held_session()
        leaver = raw_connection(game.port)
        leaver.sendall(COUNT * 300)
        leaver.close()
        self.assertTrue(wait_until(
            lambda: "kx2hb: A client left; 300 of its requests were dropped\n" in game.stderr, 30), game.stderr)
        release()
        self.assertEqual(client.evaluate("n")[1].values[0].number_value, 0)

    def test_a_backlog_is_served_a_few_requests_a_frame(self):
        _, client, release = self.held_session()
        client.sock.sendall(COUNT * 200)
        # Time for the network thread to queue them all; the test holds without it too.
        time.sleep(0.5)
        release()
        self.assertTrue(wait_until(lambda: client.evaluate("n")[1].values[0].number_value == 200))
        # A frame's share, and what the debug hook may serve after the count was taken.
        self.assertLessEqual(client.evaluate("most")[1].values[0].number_value, 2 * 16)

    def test_sigterm_ends_the_game_before_a_backlog(self):
        game, client, release = self.held_session()
        client.sock.sendall(COUNT * 300)
        game.process.send_signal(signal.SIGTERM)
        release()
        self.assertEqual(game.process.wait(60), 0)
        served = 0
        with self.assertRaises(kx2hb_client.Closed):
            while True:
                kind, value = client.receive()
                served += kind == "evaluation_result" and value.id == SPAM_ID
        self.assertEqual(served, 0)


if __name__ == "__main__":
    unittest.main()
