"""What may only be tried where nothing leaves the machine: listening on every
address, and the multicast announcement. Runs inside a private network namespace
that holds nothing but its own loopback device."""
import socket
import struct
import time
import unittest

from harness import GameTest, broadcast_pb2, debug_pb2, kx2hb_client, wait_until

from test_transport import GAME, closed_by_peer, process_sockets


def listen_for_announcements(timeout):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("225.0.0.3", 42085))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton("225.0.0.3") + socket.inet_aton("127.0.0.1"))
    sock.settimeout(timeout)
    return sock


class PrivateNetworkTest(GameTest):
    def test_off_loopback_the_first_frame_must_be_the_token(self):
        game = self.start(GAME, env={"QUILLMOOR_DEBUGGER_ADDRESS": "0.0.0.0", "QUILLMOOR_DEBUGGER_TOKEN": "s3cret"})
        stranger = socket.create_connection(("127.0.0.1", game.wait_listening()))
        self.addCleanup(stranger.close)
        envelope = debug_pb2.DebugRequestMessage()
        envelope.Extensions[debug_pb2.request_status].SetInParent()
        payload = envelope.SerializeToString()
        stranger.sendall(struct.pack(">I", len(payload)) + payload)
        self.assertTrue(closed_by_peer(stranger))
        # The game's standard error is read on another thread: the line may trail the close.
        self.assertTrue(wait_until(lambda: "kx2hb: Wrong token, closing the connection\n" in game.stderr, 30),
                        "".join(game.stderr))
        friend = game.connect(token="s3cret")
        self.addCleanup(friend.close)
        self.assertEqual(friend.status().running, 1)

    def test_off_loopback_without_a_token_the_debugger_stays_off(self):
        game = self.start(GAME, env={"QUILLMOOR_DEBUGGER_ADDRESS": "0.0.0.0"})
        deadline = time.monotonic() + 90
        while "running\n" not in game.stdout and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn("kx2hb: Refusing to listen on 0.0.0.0 without a token\n", game.stderr)
        self.assertEqual(process_sockets(game.process.pid), ([], 0))

    def test_no_announcement_unless_asked_for(self):
        listener = listen_for_announcements(1.5)
        self.addCleanup(listener.close)
        game = self.start(GAME)
        game.wait_listening()
        with self.assertRaises(socket.timeout):
            listener.recvfrom(65536)

    def test_the_announcement_names_the_port_and_comes_every_quarter_second(self):
        listener = listen_for_announcements(5)
        self.addCleanup(listener.close)
        game = self.start(GAME, env={"QUILLMOOR_DEBUGGER_ANNOUNCE": "127.0.0.1"})
        port = game.wait_listening()
        listener.setsockopt(socket.IPPROTO_IP, getattr(socket, "IP_RECVTTL", 12), 1)
        arrivals = []
        for _ in range(5):
            data, ancillary, _, sender = listener.recvmsg(65536, socket.CMSG_SPACE(4))
            self.assertEqual([struct.unpack("i", item[2])[0] for item in ancillary if item[1] == socket.IP_TTL], [1])
            arrivals.append(time.monotonic())
            update = broadcast_pb2.status_update()
            update.ParseFromString(data)
            self.assertEqual((update.port, update.pid, update.executable), (port, game.process.pid, b"quillmoor"))
            self.assertFalse(update.HasField("target_name"))
            self.assertEqual(sender[0], "127.0.0.1")
        # Four periods of 250 ms, with room for a busy machine.
        self.assertGreater(arrivals[-1] - arrivals[0], 0.5)
        update = kx2hb_client.discover((None, broadcast_pb2), "127.0.0.1")
        self.assertEqual(update.port, port)


if __name__ == "__main__":
    unittest.main()
