"""A client debugs the real engine: breakpoints, stepping, evaluation, errors and messages."""
import unittest

from harness import GameTest, wait_until

MAIN = "Data/Scripts/main.lua"

# Lines 4 to 6 are tick's body; the coroutine counts n from 1 once `go` is set.
GAME = """RIRASim.openWindow("debugger", 320, 240)
frames = 0
local function tick(n)
  local doubled = n * 2
  frames = frames + 1
  return doubled
end
local clock = RIRACoroutine.new()
clock:run(function()
  while not go do coroutine.yield() end
  local n = 0
  while true do
    n = n + 1
    tick(n)
    coroutine.yield()
    if fail then fail = nil; error("boom") end
    if resumeFailing then resumeFailing = nil; coroutine.resume(coroutine.create(function() error("inner") end)) end
    if message then message = nil; KX2hb.sendMessage("ignored", {a = 1, b = "two", [3] = {deep = true}}) end
  end
end)
"""


def number(value):
    return value.number_value


class SessionHelpers(GameTest):
    def start_session(self):
        game, client = self.session(GAME)
        return client

    def go(self, client):
        kind, _ = client.evaluate("go = true")
        self.assertEqual(kind, "evaluation_result")

    def evaluate_one(self, client, text, **options):
        kind, result = client.evaluate(text, **options)
        self.assertEqual(kind, "evaluation_result", getattr(result, "message", b""))
        self.assertEqual(len(result.values), 1)
        return result.values[0]


class SteppingTest(SessionHelpers):
    def test_break_read_and_write_locals_step_and_continue(self):
        client = self.start_session()
        client.add_breakpoint(MAIN, 4)
        self.go(client)
        status = client.wait_stopped()
        self.assertEqual(status.running, 0)
        self.assertEqual(status.stack[0].currentline, 4)
        self.assertEqual(status.stack[0].name, b"tick")
        self.assertEqual(status.stack[1].currentline, 14)
        self.assertEqual(status.current_thread, status.thread)
        thread = status.thread
        # The coroutine began before the debugger: it is registered on first sight.
        self.assertTrue(any(line.startswith("kx2hb: Auto-registering unknown lua thread") for line in client.logs))
        self.assertIn(thread, client.status(thread).threads)

        self.assertEqual(number(self.evaluate_one(client, "n * 10 + 1", level=0, thread=thread)), 11)
        self.assertEqual(self.evaluate_one(client, "doubled", level=0, thread=thread).type, 0)
        client.step(1, thread)
        self.assertEqual(client.wait_stopped().stack[0].currentline, 5)
        self.assertEqual(number(self.evaluate_one(client, "doubled", level=0, thread=thread)), 2)
        kind, result = client.evaluate("doubled = 40", level=0, thread=thread)
        self.assertEqual((kind, len(result.values)), ("evaluation_result", 0))
        client.step(1, thread)
        self.assertEqual(client.wait_stopped().stack[0].currentline, 6)
        self.assertEqual(number(self.evaluate_one(client, "doubled", level=0, thread=thread)), 40)
        # Level 1 is the coroutine's function, where n is also a local.
        self.assertEqual(number(self.evaluate_one(client, "n", level=1, thread=thread)), 1)

        client.remove_breakpoint(MAIN, 4)
        client.resume()
        self.assertEqual(client.wait_for("status").running, 1)
        self.assertTrue(wait_until(lambda: number(self.evaluate_one(client, "frames")) > 3))

    def test_step_over_stays_out_of_callees_and_step_out_leaves_them(self):
        client = self.start_session()
        client.add_breakpoint(MAIN, 14)
        self.go(client)
        thread = client.wait_stopped().thread
        client.remove_breakpoint(MAIN, 14)
        client.step(1, thread)
        status = client.wait_stopped()
        self.assertEqual(status.stack[0].currentline, 15)
        self.assertNotEqual(status.stack[0].name, b"tick")

        client.add_breakpoint(MAIN, 5)
        client.resume()
        self.assertEqual(client.wait_stopped().stack[0].currentline, 5)
        client.remove_breakpoint(MAIN, 5)
        client.step(2, thread)
        status = client.wait_stopped()
        self.assertNotEqual(status.stack[0].name, b"tick")
        self.assertIn(status.stack[0].currentline, (14, 15))
        client.resume()

    def test_step_without_a_thread_steps_into(self):
        client = self.start_session()
        client.add_breakpoint(MAIN, 14)
        self.go(client)
        client.wait_stopped()
        client.remove_breakpoint(MAIN, 14)
        client.step(1)
        status = client.wait_stopped()
        self.assertEqual((status.stack[0].name, status.stack[0].currentline), (b"tick", 4))
        client.resume()

    def test_a_conditional_breakpoint_stops_only_when_its_condition_holds(self):
        client = self.start_session()
        client.add_breakpoint(MAIN, 14, "n == 3")
        self.go(client)
        status = client.wait_stopped()
        self.assertEqual(number(self.evaluate_one(client, "n", level=0, thread=status.thread)), 3)
        client.resume()
        stops = len([s for s in client.statuses if s.running == 0])
        self.assertTrue(wait_until(lambda: number(self.evaluate_one(client, "frames")) >= 10))
        self.assertEqual(len([s for s in client.statuses if s.running == 0]), stops)

    def test_a_condition_that_does_not_compile_stops_every_time(self):
        client = self.start_session()
        client.add_breakpoint(MAIN, 14, "n ==")
        self.go(client)
        first = client.wait_stopped()
        self.assertIn("kx2hb: Error compiling breakpoint thunk", client.logs)
        n = number(self.evaluate_one(client, "n", level=0, thread=first.thread))
        client.resume()
        second = client.wait_stopped()
        self.assertEqual(number(self.evaluate_one(client, "n", level=0, thread=second.thread)), n + 1)
        client.resume()

    def test_a_condition_that_fails_stops_with_a_logged_message(self):
        client = self.start_session()
        client.add_breakpoint(MAIN, 14, "n.x.y")
        self.go(client)
        client.wait_stopped()
        logged = [line for line in client.logs if line.startswith("kx2hb: Error in breakpoint condition: ")]
        self.assertTrue(logged, client.logs)
        self.assertIn("attempt to index", logged[0])
        client.resume()

    def test_a_breakpoint_in_a_chunk_loaded_from_a_string_never_stops(self):
        _, client = self.session(FROM_STRING)
        # The chunk's name reads as a file name once its first character goes.
        client.add_breakpoint("fromstring", 2)
        client.add_breakpoint(MAIN, 6)
        for _ in range(2):
            status = client.wait_stopped()
            self.assertEqual((status.stack[0].source, status.stack[0].currentline), (b"@" + MAIN.encode(), 6))
            client.resume()


# Line 2 of the chunk runs every frame, just before line 6 of main.lua.
FROM_STRING = """RIRASim.openWindow("strings", 320, 240)
local chunk = loadstring("local a = 1\\nlocal b = a + 1\\nreturn b", "=fromstring")
local clock = RIRACoroutine.new()
clock:run(function()
  while true do
    total = (total or 0) + chunk()
    coroutine.yield()
  end
end)
"""


class ReportingTest(SessionHelpers):
    def test_send_message_arrives_with_the_table(self):
        client = self.start_session()
        self.go(client)
        client.evaluate("message = true")
        value = client.wait_for("message").object
        self.assertEqual(value.type, 5)
        entries = {}
        for key, item in zip(value.child_info.keys, value.child_info.values):
            entries[key.string_value or key.number_value] = item
        self.assertEqual(entries[b"a"].number_value, 1)
        self.assertEqual(entries[b"b"].string_value, b"two")
        deep = entries[3].child_info
        self.assertEqual((deep.keys[0].string_value, deep.values[0].boolean_value), (b"deep", True))

    def test_script_errors_hold_the_game_until_continued(self):
        client = self.start_session()
        self.go(client)
        client.evaluate("fail = true")
        error = client.wait_for("error")
        self.assertIn(b"boom", error.message)
        self.assertEqual(error.level, 0)
        self.assertTrue(error.stack)
        held = number(self.evaluate_one(client, "frames"))
        self.assertEqual(number(self.evaluate_one(client, "frames")), held)
        client.resume()
        self.assertEqual(client.wait_for("status").running, 1)

    def test_a_failed_resume_is_reported_and_the_caller_goes_on(self):
        client = self.start_session()
        self.go(client)
        client.evaluate("resumeFailing = true")
        error = client.wait_for("error")
        self.assertIn(b"inner", error.message)
        self.assertEqual(error.level, 0)
        client.resume()
        before = number(self.evaluate_one(client, "frames"))
        self.assertTrue(wait_until(lambda: number(self.evaluate_one(client, "frames")) > before))

    def test_a_pause_between_frames_holds_the_game_with_no_stack(self):
        client = self.start_session()
        self.go(client)
        # A pause that the hook serves while the clock's coroutine runs stops
        # inside it (a slow machine makes that likelier): go on and ask again.
        for _ in range(20):
            client.pause()
            status = client.wait_for("status")
            if not status.stack:
                break
            client.resume()
            client.wait_for("status", lambda status: status.running == 1)
        self.assertEqual((status.running, len(status.stack), status.thread), (0, 0, 0))
        self.assertFalse(status.HasField("current_thread"))
        held = number(self.evaluate_one(client, "frames"))
        self.assertEqual(number(self.evaluate_one(client, "frames")), held)
        client.resume()
        self.assertTrue(wait_until(lambda: number(self.evaluate_one(client, "frames")) > held))


# An error in the second frame, with the debugger on and nobody connected.
FAILING = """RIRASim.openWindow("failing", 320, 240)
local clock = RIRACoroutine.new()
clock:run(function()
  coroutine.yield()
  pcall(print, "before")
  error("nobody listens")
end)
local watcher = RIRACoroutine.new()
watcher:run(function()
  for i = 1, 5 do coroutine.yield() end
  print("went on")
  io.stdout:flush()
end)
"""


class UnwatchedErrorTest(GameTest):
    def test_without_a_client_an_error_goes_to_the_standard_output_and_the_game_on(self):
        game = self.start(FAILING)
        game.wait_listening()
        self.assertTrue(wait_until(lambda: "went on\n" in game.stdout, 30), "".join(game.stdout))
        output = "".join(game.stdout)
        self.assertIn("Data/Scripts/main.lua:6: nobody listens\nstack traceback:\n", output)


class EvaluationTest(GameTest):
    def test_expressions_statements_and_errors(self):
        _, client = self.session(GAME)
        kind, result = client.evaluate("1 + 2")
        self.assertEqual([v.number_value for v in result.values], [3])
        kind, result = client.evaluate("return 1, 'two'")
        self.assertEqual([(v.type, v.number_value, v.string_value) for v in result.values],
                         [(3, 1, b""), (4, 0, b"two")])
        kind, result = client.evaluate("x = 5")
        self.assertEqual((kind, len(result.values)), ("evaluation_result", 0))
        self.assertEqual(client.evaluate("x")[1].values[0].number_value, 5)
        kind, result = client.evaluate("1 +")
        self.assertEqual(kind, "evaluation_error")
        self.assertIn(b"near '1'", result.message)
        kind, result = client.evaluate("nothing + 1")
        self.assertEqual(kind, "evaluation_error")
        self.assertIn(b"attempt to perform arithmetic", result.message)
        kind, result = client.evaluate("7", level=0)
        self.assertEqual(result.values[0].number_value, 7)
        self.assertIn("kx2hb: Protocol error: message must specify a target thread along with target level",
                      client.logs)

    def test_snapshots(self):
        _, client = self.session(GAME)
        client.evaluate("t = setmetatable({name = 't'}, {__tostring = function() return 42 end}); t.self = t")
        kind, result = client.evaluate("t", use_tostring=True)
        table = result.values[0]
        self.assertEqual((table.type, table.tostring_text), (5, b"42"))
        self.assertTrue(table.child_info.HasField("metatable"))
        entries = {k.string_value: v for k, v in zip(table.child_info.keys, table.child_info.values)}
        self.assertEqual(entries[b"self"].pointer, table.pointer)
        self.assertFalse(entries[b"self"].HasField("child_info"))
        self.assertEqual(entries[b"self"].tostring_text, b"42")

        # The same table twice in one reply is expanded under the first value only.
        kind, result = client.evaluate("return t, t")
        self.assertTrue(result.values[0].HasField("child_info"))
        self.assertFalse(result.values[1].HasField("child_info"))

        client.evaluate("deep = {a = {a = {a = {a = {a = {a = {}}}}}}}")
        value = client.evaluate("deep")[1].values[0]
        for depth in range(1, 6):
            self.assertTrue(value.HasField("child_info"), depth)
            value = value.child_info.values[0]
        self.assertFalse(value.HasField("child_info"))
        shallow = client.evaluate("deep", max_depth=2)[1].values[0]
        self.assertFalse(shallow.child_info.values[0].HasField("child_info"))

        self.assertEqual(client.evaluate("'a\\0b'")[1].values[0].string_value, b"a")
        function = client.evaluate("function() end")[1].values[0]
        self.assertEqual((function.type, function.function_info.what), (6, b"Lua"))
        found = client.evaluate("KX2hb._table(string.format('%%x', %d)) == t" % table.pointer)[1]
        self.assertTrue(found.values[0].boolean_value)


if __name__ == "__main__":
    unittest.main()
