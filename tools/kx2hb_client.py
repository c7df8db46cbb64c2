#!/usr/bin/env python3
"""A command-line client for the game's Lua debugger.

Start the game with QUILLMOOR_DEBUGGER=1 (it then listens on 127.0.0.1 and says
on which port on its standard error stream), then:

    kx2hb_client.py --port PORT

and type commands (or pipe them in), one a line:

    break FILE LINE [CONDITION]   add a breakpoint (FILE as the game loads it, e.g.
                                  Data/Scripts/main.lua, or absolute)
    delete FILE LINE | delete-all remove breakpoints
    wait                          wait until the game stops (breakpoint, step, pause or
                                  script error) and show where
    stack                         the stack of the stopped thread
    eval [LEVEL] EXPRESSION       evaluate in the stopped frame (level 0 by default), or
                                  in the globals when no Lua code is stopped; a level is
                                  a number followed by a name, string or bracket
    step [into|over|out]          step while stopped (default: over)
    continue | pause | quit

Replies are printed as they arrive: "stopped at FILE:LINE in NAME" (or "paused between
frames"), "= VALUE", "log: TEXT", "message: VALUE", "error: TEXT", "running".
A client that leaves (quit, end of input) lets a stopped game go on.

The message modules come from the build (build/Proto/messages, or --messages DIR or
KX2HB_MESSAGES); without them the .proto files beside the sources are compiled
with protoc into a temporary folder.
"""
import argparse
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROTO_DIR = os.path.join(HERE, "..", "Proto")
MAX_FRAME = 16 << 20


def load_messages(folder=None):
    """Imports debug_pb2 and broadcast_pb2 and returns them."""
    candidates = [folder, os.environ.get("KX2HB_MESSAGES"), os.path.join(HERE, "..", "build", "Proto", "messages")]
    for candidate in candidates:
        if candidate and os.path.exists(os.path.join(candidate, "debug_pb2.py")):
            break
    else:
        candidate = tempfile.mkdtemp(prefix="kx2hb-")
        subprocess.run(["protoc", "-I", PROTO_DIR, "--python_out=" + candidate,
                        os.path.join(PROTO_DIR, "debug.proto"), os.path.join(PROTO_DIR, "broadcast.proto")],
                       check=True)
    sys.path.insert(0, candidate)
    import broadcast_pb2
    import debug_pb2
    return debug_pb2, broadcast_pb2


class Closed(Exception):
    """The game ended the connection (its closing frame or end of stream)."""


class Client:
    """One connection to the debugger: framed requests out, framed replies in."""

    def __init__(self, messages, host="127.0.0.1", port=0, token=None, timeout=10.0, sock=None):
        self.d = messages
        self.sock = sock or socket.create_connection((host, port), timeout=timeout)
        self.timeout = timeout
        self.sock.settimeout(timeout)
        self.buffer = b""
        self.next_id = 1
        self.logs = []
        self.messages = []
        self.errors = []
        self.statuses = []
        self.listener = None
        if token is not None:
            self.send_raw(token.encode())

    def close(self):
        self.sock.close()

    # Framing.
    def send_raw(self, payload):
        self.sock.sendall(struct.pack(">I", len(payload)) + payload)

    def send(self, **requests):
        """Sends one envelope; each keyword names an extension, e.g. request_pause={}."""
        envelope = self.d.DebugRequestMessage()
        for name, fields in requests.items():
            extension = envelope.Extensions[getattr(self.d, name)]
            extension.SetInParent()
            for key, value in fields.items():
                setattr(extension, key, value)
        self.send_raw(envelope.SerializeToString())

    def _fill(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed("end of stream")
            self.buffer += chunk

    def has_frame(self):
        if len(self.buffer) < 4:
            return False
        return len(self.buffer) >= 4 + struct.unpack(">I", self.buffer[:4])[0]

    def poll(self):
        """Takes every reply that has already arrived, without waiting."""
        ended = False
        self.sock.setblocking(False)
        try:
            while not ended:
                chunk = self.sock.recv(65536)
                ended = not chunk
                self.buffer += chunk
        except BlockingIOError:
            pass
        finally:
            self.sock.settimeout(self.timeout)
        while self.has_frame():
            self.receive()
        if ended:
            raise Closed("end of stream")

    def read_frame(self):
        self._fill(4)
        (length,) = struct.unpack(">I", self.buffer[:4])
        if length == 0:
            self.buffer = self.buffer[4:]
            raise Closed("closing frame")
        self._fill(4 + length)
        payload, self.buffer = self.buffer[4:4 + length], self.buffer[4 + length:]
        return payload

    def receive(self):
        """The next reply as (kind, message); logs, messages and errors are kept too."""
        envelope = self.d.DebugResponseMessage()
        envelope.ParseFromString(self.read_frame())
        for kind in ("status", "error", "evaluation_error", "evaluation_result", "message", "log_output"):
            extension = getattr(self.d, kind)
            if envelope.HasExtension(extension):
                value = envelope.Extensions[extension]
                if kind == "log_output":
                    self.logs.append(value.text.decode("utf-8", "replace"))
                elif kind == "message":
                    self.messages.append(value.object)
                elif kind == "error":
                    self.errors.append(value)
                elif kind == "status":
                    self.statuses.append(value)
                if self.listener:
                    self.listener(kind, value)
                return kind, value
        return None, envelope

    def wait_for(self, wanted, accept=lambda value: True):
        while True:
            kind, value = self.receive()
            if kind == wanted and accept(value):
                return value

    # Requests.
    def add_breakpoint(self, file, line, condition=None):
        fields = {"file": file, "line": line}
        if condition is not None:
            fields["condition"] = condition.encode()
        self.send(request_breakpoint_add=fields)

    def remove_breakpoint(self, file, line):
        self.send(request_breakpoint_remove={"file": file, "line": line})

    def status(self, thread=None):
        self.send(request_status={} if thread is None else {"thread": thread})
        return self.wait_for("status")

    def wait_stopped(self):
        return self.wait_for("status", lambda status: status.running == 0 and len(status.stack) > 0)

    def step(self, kind=1, thread=None):
        self.send(request_step={"kind": kind} if thread is None else {"kind": kind, "thread": thread})

    def resume(self):
        self.send(request_continue={})

    def pause(self):
        self.send(request_pause={})

    def evaluate(self, expression, level=None, thread=None, **options):
        request_id = self.next_id
        self.next_id += 1
        fields = dict(options, id=request_id, expression=expression.encode())
        if level is not None:
            fields["level"] = level
        if thread is not None:
            fields["thread"] = thread
        self.send(request_evaluate=fields)
        while True:
            kind, value = self.receive()
            if kind in ("evaluation_result", "evaluation_error") and value.id == request_id:
                return kind, value


def discover(messages, interface, timeout=5.0):
    """Waits for one announcement on the given interface; returns the status_update."""
    _, broadcast = messages
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("225.0.0.3", 42085))
    membership = socket.inet_aton("225.0.0.3") + socket.inet_aton(interface)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    sock.settimeout(timeout)
    try:
        data, _ = sock.recvfrom(65536)
    finally:
        sock.close()
    update = broadcast.status_update()
    update.ParseFromString(data)
    return update


LUA_TYPES = ["nil", "boolean", "lightuserdata", "number", "string", "table", "function", "userdata", "thread"]


def describe(value, indent=""):
    """A readable form of a LuaObject snapshot."""
    kind = LUA_TYPES[value.type] if value.type < len(LUA_TYPES) else str(value.type)
    if kind == "nil":
        return "nil"
    if kind == "boolean":
        return "true" if value.boolean_value else "false"
    if kind == "number":
        return "%.14g" % value.number_value
    if kind == "string":
        return repr(value.string_value.decode("utf-8", "replace"))
    text = "%s: 0x%x" % (kind, value.pointer)
    if value.HasField("tostring_text"):
        text += " (%s)" % value.tostring_text.decode("utf-8", "replace")
    if value.HasField("function_info"):
        info = value.function_info
        text += " <%s:%d>" % (info.short_src.decode("utf-8", "replace"), info.linedefined)
    if value.HasField("child_info") and value.child_info.keys:
        inner = indent + "  "
        entries = ["%s%s = %s" % (inner, describe(k, inner), describe(v, inner))
                   for k, v in zip(value.child_info.keys, value.child_info.values)]
        text += " {\n" + ",\n".join(entries) + "\n" + indent + "}"
    return text


def where(entry):
    source = entry.source.decode("utf-8", "replace")
    # "@file" for files, "=name" for C and special chunks.
    source = source[1:] if source[:1] in ("@", "=") else source
    name = entry.name.decode("utf-8", "replace") if entry.HasField("name") else "?"
    return "%s:%d in %s" % (source, entry.currentline, name)


class Session:
    """The command interpreter. It follows the game's state from the replies, so
    that eval, stack and step know the stopped thread."""

    STEPS = {"into": 0, "over": 1, "out": 2}

    def __init__(self, client, out=sys.stdout):
        self.client = client
        self.out = out
        self.held = False
        self.thread = None
        self.quiet = False
        client.listener = self.note

    def say(self, text):
        print(text, file=self.out, flush=True)

    def note(self, kind, value):
        """Every reply passes here as it arrives."""
        if kind == "log_output":
            self.say("log: " + value.text.decode("utf-8", "replace"))
        elif kind == "message":
            self.say("message: " + describe(value.object))
        elif kind == "error":
            # With a client connected the game holds at a script error.
            self.say("error: " + value.message.decode("utf-8", "replace"))
            self.stopped(value.thread, value.stack)
        elif kind == "status" and value.running == 0 and not self.quiet:
            self.stopped(value.thread or value.current_thread or None, value.stack)
        elif kind == "status" and value.running == 1:
            self.held, self.thread = False, None

    def stopped(self, thread, stack):
        self.held, self.thread = True, thread or None
        self.say("stopped at " + where(stack[0]) if stack else "paused between frames")

    def until_held(self):
        while not self.held:
            self.client.receive()

    def run(self, line):
        # Split on blanks only: Lua text keeps its quotes.
        words = line.split()
        if not words:
            return True
        command, rest = words[0], words[1:]
        if command == "quit":
            return False
        handler = getattr(self, "do_" + command.replace("-", "_"), None)
        if handler is None:
            self.say("unknown command: " + command)
            return True
        try:
            handler(rest, line)
        except (IndexError, ValueError, KeyError):
            self.say("usage: see the commands at the top of " + os.path.basename(__file__))
        except socket.timeout:
            self.say("no reply within %g s" % self.client.timeout)
        return True

    def do_break(self, words, line):
        condition = line.split(None, 3)[3].strip() if len(words) > 3 else None
        self.client.add_breakpoint(words[0], int(words[1]), condition)

    def do_delete(self, words, _):
        self.client.remove_breakpoint(words[0], int(words[1]))

    def do_delete_all(self, words, _):
        self.client.send(request_breakpoint_remove_all={})

    def do_wait(self, words, _):
        self.client.poll()
        if self.held:
            self.say("stopped at " + where(self.last_stack()[0]) if self.thread else "paused between frames")
            return
        self.until_held()

    def last_stack(self):
        return self.ask_status(self.thread).stack

    def ask_status(self, thread=None):
        self.quiet = True
        try:
            return self.client.status(thread)
        finally:
            self.quiet = False

    def do_stack(self, words, _):
        self.client.poll()
        status = self.ask_status(self.thread)
        if status.running:
            self.say("running: no stack (pause or wait first)")
            return
        if not status.stack and status.HasField("current_thread"):
            self.thread = status.current_thread
            status = self.ask_status(self.thread)
        if not status.stack:
            self.say("paused between frames: no Lua code is running")
        for level, entry in enumerate(status.stack):
            self.say("#%d %s" % (level, where(entry)))

    def do_eval(self, words, line):
        self.client.poll()
        text = line.split(None, 1)[1] if len(words) else ""
        level = 0
        first, _, remainder = text.partition(" ")
        # "eval 1 n" names a level, "eval 6 * 7" does not.
        if first.isdigit() and remainder[:1] and (remainder[0].isalpha() or remainder[0] in "_({'\"["):
            level, text = int(first), remainder
        # A frame's locals only while a thread is stopped; else the globals.
        if self.thread:
            kind, value = self.client.evaluate(text, level=level, thread=self.thread)
        else:
            kind, value = self.client.evaluate(text)
        if kind == "evaluation_error":
            self.say("error: " + value.message.decode("utf-8", "replace"))
            return
        if not value.values:
            self.say("(no values)")
        for result in value.values:
            self.say("= " + describe(result))

    def do_step(self, words, _):
        kind = self.STEPS[words[0]] if words else 1
        self.client.poll()
        if not self.held:
            self.say("not stopped: pause or wait first")
            return
        self.client.step(kind, self.thread)
        self.held = False
        self.until_held()

    def do_continue(self, words, _):
        self.client.resume()
        self.client.wait_for("status", lambda status: status.running == 1)
        self.say("running")

    def do_pause(self, words, _):
        self.client.poll()
        self.held = False
        self.client.pause()
        self.until_held()


def serve(session, stream):
    """Runs the commands of the stream while printing replies as they arrive."""
    client = session.client
    pending = b""
    descriptor = stream.fileno()
    while True:
        while client.has_frame():
            client.receive()
        readable, _, _ = select.select([descriptor, client.sock], [], [])
        if client.sock in readable:
            client.poll()
        if descriptor not in readable:
            continue
        data = os.read(descriptor, 65536)
        pending += data
        while b"\n" in pending or (not data and pending):
            line, _, pending = pending.partition(b"\n")
            if not session.run(line.decode("utf-8", "replace")):
                return
        if not data:
            return


def main():
    parser = argparse.ArgumentParser(description="Debug the game's Lua scripts.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, help="the port the game gave on its standard error stream")
    parser.add_argument("--discover", metavar="INTERFACE",
                        help="learn the port from the game's announcement on this interface address")
    parser.add_argument("--token", help="the game's QUILLMOOR_DEBUGGER_TOKEN, when it has one")
    parser.add_argument("--messages", help="folder of the generated Python message modules")
    parser.add_argument("--timeout", type=float, default=30.0)
    args = parser.parse_args()
    messages = load_messages(args.messages)
    port = args.port
    if args.discover:
        update = discover(messages, args.discover, args.timeout)
        print("found %s (pid %d) on port %d" % (update.executable.decode(), update.pid, update.port), flush=True)
        port = update.port
    if not port:
        parser.error("give --port or --discover")
    client = Client(messages[0], args.host, port, args.token, args.timeout)
    session = Session(client)
    try:
        serve(session, sys.stdin)
    except Closed:
        session.say("the game closed the connection")
    finally:
        client.close()


if __name__ == "__main__":
    main()
