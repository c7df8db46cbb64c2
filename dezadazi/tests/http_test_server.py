#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 for the HTTP task tests; prints its port, then serves.

  /echo             200; the body tells the method, the header lines in order and the body received
  /status/N         status N with the body "status N"
  /headers          a header sent twice, two Set-Cookie lines and a Content-Type
  /length/N/M       announces N bytes in Content-Length, sends M, then closes
  /lower/N/M        like /length, with the header name in lower case
  /reset            sends the status line, then resets the connection
  /slow/S           waits S seconds before answering
  /redirect/TARGET  302 to TARGET (URL-quoted), or to /redirect/... again for "loop"
  /cookie           sets the cookie session=secret-cookie
"""
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_raw(self, status, headers, body):
        lines = [f"HTTP/1.1 {status} Reason"] + [f"{k}: {v}" for k, v in headers]
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
        self.wfile.flush()

    def handle_any(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length) if length else b""
        parts = self.path.split("/")[1:]
        kind = parts[0]
        if kind == "echo":
            text = json.dumps({"method": self.command, "headers": [f"{k}: {v}" for k, v in self.headers.items()],
                               "body": body.decode("latin-1")}).encode()
            self.send_raw(200, [("Content-Length", len(text)), ("Content-Type", "application/json")], text)
        elif kind == "status":
            text = f"status {parts[1]}".encode()
            self.send_raw(int(parts[1]), [("Content-Length", len(text))], text)
        elif kind == "headers":
            self.send_raw(200, [("Content-Length", 2), ("X-Twice", "one"), ("X-Twice", "two"),
                                ("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"), ("Content-Type", "text/plain")], b"ok")
        elif kind in ("length", "lower"):
            name = "Content-Length" if kind == "length" else "content-length"
            announced, sent = int(parts[1]), int(parts[2])
            self.send_raw(200, [(name, announced), ("Connection", "close")], b"x" * sent)
            self.close_connection = True
        elif kind == "reset":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial")
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
        elif kind == "slow":
            time.sleep(float(parts[1]))
            self.send_raw(200, [("Content-Length", 4)], b"late")
        elif kind == "redirect":
            target = urllib.parse.unquote(parts[1])
            if target == "loop":
                target = "/redirect/loop"
            self.send_raw(302, [("Location", target), ("Content-Length", 0)], b"")
        elif kind == "cookie":
            self.send_raw(200, [("Set-Cookie", "session=secret-cookie; Path=/"), ("Content-Length", 2)], b"ok")
        else:
            self.send_raw(404, [("Content-Length", 0)], b"")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        # The name lookup of the base class may wait long on a machine without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def exit_with_parent():
    """The test that started the server may end without stopping it."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=exit_with_parent, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
