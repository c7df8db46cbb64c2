--[[env: QUILLMOOR_DEBUGGER=1]]
--[[file: Data/Scripts/main.lua]]
-- The debugger's Lua library, seen by a script once the debugger runs (from the
-- first frame on), with no client connected.
RIRASim.openWindow("kx2hb", 320, 240)
KX2hb = {mine = "kept"}

local function show(label, ...)
	local parts = {label, tostring(select("#", ...))}
	for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
	print(table.concat(parts, " "))
end

local function check()
	show("own field", KX2hb.mine, type(KX2hb.sendMessage))
	show("hex", KX2hb.toLightuserdata("1f") == KX2hb.toLightuserdata("0x1F"))
	show("not convertible", KX2hb.toLightuserdata(5))
	show("two arguments", KX2hb.toLightuserdata("1", "2"))

	local hidden = "up"
	local function f() return hidden end
	show("upvalue", KX2hb.getupvalue(f, 1))
	show("beyond", KX2hb.getupvalue(f, 99))
	show("bad 1", pcall(KX2hb.getupvalue, 1, 1))
	show("bad 2", pcall(KX2hb.getupvalue, f, "x"))

	local t = {}
	show("handleError", KX2hb.handleError("text"), KX2hb.handleError(t) == t)
	show("resume result", KX2hb._coresumeResult(coroutine.running(), true, 1, 2))

	local names = {}
	for key, name in pairs(KX2hb._tn) do names[#names + 1] = name end
	table.sort(names)
	show("names", unpack(names))
	local co = coroutine.create(function() end)
	show("created", KX2hb._tn[KX2hb.toLightuserdata(co)])
	KX2hb.setThreadName(co)
	show("renamed", KX2hb._tn[KX2hb.toLightuserdata(co)])
	show("not a thread", pcall(KX2hb.setThreadName, 5))
	coroutine.resume(co)
	show("dead resume", coroutine.resume(co))
	show("wrapped", coroutine.wrap(function() return "ran" end)())

	local a, shadowed = 10, 1
	local shadowed = 2
	local double = KX2hb.create_localeval_thunk("a * 2 + shadowed", 1, false)
	show("thunk", double())
	local assign = KX2hb.create_localeval_thunk("a = 3; elsewhere = 4", 1, true)
	show("assign", assign())
	show("assigned", a, elsewhere)
	show("as written", KX2hb.create_localeval_thunk("return 1, 2", 1, false)())
	show("syntax", KX2hb.create_localeval_thunk("a ==", 1, false))
end

local clock = RIRACoroutine.new()
clock:run(function()
	coroutine.yield()
	check()
	io.stdout:flush()
	KXVyl.exitGame()
end)
--[[expect]]
own field 2 kept function
hex 1 true
not convertible 0
two arguments 0
upvalue 1 up
beyond 1 99
bad 1 2 false getupvalue: bad arg 1
bad 2 2 false getupvalue: bad arg 2
handleError 2 text true
resume result 3 true 1 2
names 2 #0 main #1 kx2hb
created 1 #2 Data/Scripts/main.lua:33
renamed 1 #3
not a thread 2 false kx2hb/Src/Helpers.lua:38: incorrect type number
dead resume 2 false cannot resume dead coroutine
wrapped 1 ran
thunk 3 true true 22
assign 2 true true
assigned 2 3 4
as written 4 true true 1 2
syntax 2 nil [string "a =="]:1: '=' expected near '=='
