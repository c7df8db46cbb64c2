"""The debugger's sockets, seen from outside: when they exist, where they listen,
how frames are taken apart, and how connections end."""
import os
import signal
import socket
import struct
import threading
import time
import unittest

from harness import GameTest, debug_pb2, kx2hb_client, wait_until

# The game prints once its first frame has run, after the debugger started.
GAME = """RIRASim.openWindow("transport", 320, 240)
frames = 0
local clock = RIRACoroutine.new()
clock:run(function()
  coroutine.yield()
  print("running")
  io.stdout:flush()
  while true do
    frames = frames + 1
    coroutine.yield()
  end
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

    def test_peers_sending_only_empty_frames_cannot_keep_a_newcomer_out(self):
        game = self.start(GAME)
        port = game.wait_listening()
        holders = [raw_connection(port) for _ in range(4)]
        for sock in holders:
            self.addCleanup(sock.close)
            sock.sendall(frame(b"") * 3)
        newcomer = game.connect()
        self.addCleanup(newcomer.close)
        self.assertEqual(newcomer.status().running, 1)
        # The one that came first made way.
        self.assertTrue(closed_by_peer(holders[0]))

    def test_silence_closes_nothing_and_a_paused_game_stays_held(self):
        game, client = self.session(GAME)
        # A client that only listens: it never sends a byte.
        listener = kx2hb_client.Client(debug_pb2, sock=raw_connection(game.port), timeout=30)
        self.addCleanup(listener.close)
        client.pause()
        self.assertEqual(client.wait_for("status").running, 0)
        held = client.evaluate("frames")[1].values[0].number_value
        # Longer than a first frame was once allowed; no clock closes anything now.
        time.sleep(3.5)
        self.assertEqual(client.evaluate("frames")[1].values[0].number_value, held)
        client.resume()
        client.wait_for("status", lambda status: status.running == 1)
        listener.wait_for("status", lambda status: status.running == 1)
        self.assertFalse(any("closing the connection" in line for line in game.stderr), game.stderr)

    def test_a_client_that_holds_the_game_keeps_its_place_past_silent_newcomers(self):
        game, client = self.session(GAME)
        client.pause()
        self.assertEqual(client.wait_for("status").running, 0)
        held = client.evaluate("frames")[1].values[0].number_value
        for _ in range(60):
            self.addCleanup(raw_connection(game.port).close)
            time.sleep(0.02)
        # Three places are left for them: all but the last three made way.
        self.assertTrue(wait_until(lambda: sum("Every place is taken" in line for line in game.stderr) == 57, 60))
        self.assertEqual(client.evaluate("frames")[1].values[0].number_value, held)
        client.resume()
        client.wait_for("status", lambda status: status.running == 1)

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


def resident_kilobytes(pid, field="VmRSS"):
    """The process's resident memory now (or at its peak, with VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for row in f:
            if row.startswith(field + ":"):
                return int(row.split()[1])
    return 0


def unread_bytes(game_port, peer_port):
    """What the kernel holds for the game from the peer and the game has not read."""
    with open("/proc/net/tcp") as f:
        for row in f.readlines()[1:]:
            fields = row.split()
            if (int(fields[1].split(":")[1], 16), int(fields[2].split(":")[1], 16)) == (game_port, peer_port):
                return int(fields[4].split(":")[1], 16)
    return 0


# The sanitizer's quarantine would keep every freed block and hide what is held.
def without_quarantine():
    return {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))}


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

    def test_the_token_holder_gets_in_at_once_past_three_clients_and_a_silent_peer(self):
        game = self.start(GAME, env={"QUILLMOOR_DEBUGGER_TOKEN": "s3cret"})
        port = game.wait_listening()
        # A first frame too long for a token is refused at once, not buffered.
        greedy = raw_connection(port)
        self.addCleanup(greedy.close)
        greedy.sendall(struct.pack(">I", (16 << 20) - 1) + b"x" * 65536)
        self.assertTrue(closed_by_peer(greedy, 2))
        self.assertTrue(wait_until(lambda: any("First frame too long" in line for line in game.stderr), 5))
        clients = [game.connect(token="s3cret") for _ in range(3)]
        for client in clients:
            self.addCleanup(client.close)
            self.assertEqual(client.status().running, 1)
        # The silent peer came last, yet it makes way: it never showed the token.
        silent = raw_connection(port)
        self.addCleanup(silent.close)
        friend = game.connect(token="s3cret")
        self.addCleanup(friend.close)
        self.assertEqual(friend.status().running, 1)
        self.assertTrue(closed_by_peer(silent, 10))
        for client in clients:
            self.assertEqual(client.status().running, 1)

    def test_a_peer_that_never_reads_is_dropped_and_memory_stays_bounded(self):
        game, client = self.session(GAME, env=without_quarantine())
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

    def held_session(self, **options):
        game, client = self.session(BACKLOG_GAME, **options)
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

    def test_a_flood_is_held_back_so_memory_stays_bounded_and_all_is_served(self):
        game, client, release = self.held_session(env=without_quarantine())
        before = resident_kilobytes(game.process.pid)
        count = 2000
        request = frame(request_bytes(request_evaluate={
            "id": SPAM_ID, "expression": b"--[[" + b"x" * 60000 + b"]] 1 + 1"}))
        flood = kx2hb_client.Client(debug_pb2, sock=raw_connection(game.port), timeout=120)
        self.addCleanup(flood.close)
        sent, answers = [], []

        def send():
            for _ in range(count):
                flood.sock.sendall(request)
                sent.append(time.monotonic())

        def read():
            while len(answers) < count:
                answers.append(flood.wait_for("evaluation_result").values[0].number_value)

        workers = [threading.Thread(target=send, daemon=True), threading.Thread(target=read, daemon=True)]
        for worker in workers:
            worker.start()
        # Once its queue is full the game reads no more: the kernel holds what
        # follows and the sender waits. Letting the game go earlier or later
        # changes what a game without the bound would take in, not the outcome.
        peer = flood.sock.getsockname()[1]

        def sender_waits():
            last = sent[-1] if sent else 0
            return time.monotonic() - last > 0.5 and unread_bytes(game.port, peer) > 0

        self.assertTrue(wait_until(lambda: len(sent) == count or sender_waits()))
        taken_in = len(sent)
        while_held = resident_kilobytes(game.process.pid) - before
        release()
        for worker in workers:
            worker.join(300)
        peak = resident_kilobytes(game.process.pid, "VmHWM") - before
        print("\nresident memory under a flood of %d requests of 60 KB: %d KB before, %+d KB while held "
              "with %d sent, peak %+d KB" % (count, before, while_held, taken_in, peak))
        self.assertEqual(answers, [2] * count)
        self.assertLess(peak, 64 << 10)
        self.assertEqual(client.evaluate("1 + 1")[1].values[0].number_value, 2)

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
