














-- The Lua half of the debugger, run once at start with the main thread as its
-- argument. It names every thread, registers new coroutines, keeps objects seen
-- in snapshots by address, and compiles breakpoint conditions that read and
-- write the locals of the frame that reached the breakpoint.
local mainThread = ...

if type(KX2hb) ~= "table" then error("no kx2hb") end
local toLightuserdata = KX2hb.toLightuserdata
if not toLightuserdata then error("no tolud") end
local getupvalue = KX2hb.getupvalue
local coresumeResult = KX2hb._coresumeResult

local getinfo, getlocal, setlocal = debug.getinfo, debug.getlocal, debug.setlocal
local getupvalueOf, setupvalue = debug.getupvalue, debug.setupvalue
local format = string.format

-- Threads by the light userdata of their address; dead coroutines drop out.
local threads = setmetatable({}, {__mode = "v"})
local threadNames = {}
local threadCount = 0

local function _register(thread, name)
	if type(thread) ~= "thread" then error("incorrect type " .. type(thread)) end
	local key = toLightuserdata(thread)
	threads[key] = thread
	if name == nil then name = format("#%d", threadCount) end
	threadNames[key] = name
	threadCount = threadCount + 1
end

_register(mainThread, "#0 main")
if KX2hb.__evalThread then
	threadNames[toLightuserdata(KX2hb.__evalThread)] = "#1 kx2hb"
	threadCount = 2
end

KX2hb._t = threads
KX2hb._tn = threadNames
KX2hb.setThreadName = _register

local function describe(f)
	local info = getinfo(f, "nS")
	if info.name then return format("#%d %s", threadCount, info.name) end
	return format("#%d %s:%d", threadCount, info.short_src, info.linedefined)
end

local create, wrap, resume = coroutine.create, coroutine.wrap, coroutine.resume

function coroutine.create(f, ...)
	local thread = create(f, ...)
	_register(thread, describe(f))
	return thread
end

function coroutine.wrap(f, ...)
	local ret = wrap(f, ...)
	_register(getupvalue(ret, 1), describe(f))
	return ret
end

-- A failed resume reaches the debugger; the caller still gets false and the message.
function coroutine.resume(co, ...)
	return coresumeResult(co, resume(co, ...))
end

-- Objects seen in snapshots, so an evaluation can fetch one by its address text.
local pointers = setmetatable({}, {__mode = "v"})
KX2hb._p = pointers

local function lookup(kind)
	return function(text)
		if type(text) ~= "string" then return end
		local object = pointers[toLightuserdata(text)]
		if type(object) == kind then return object end
	end
end

KX2hb._table = lookup("table")
KX2hb._function = lookup("function")
KX2hb._userdata = lookup("userdata")
KX2hb._thread = lookup("thread")
KX2hb._lightuserdata = toLightuserdata

-- Name to local index (positive) or upvalue index (negative) for the frame
-- `level` above the caller of this function's caller; [1] is its function.
local function _create_localvar_map(level)
	local frame = level + 2
	local info = getinfo(frame, "fu")
	local map = {info.func}
	local i = 1
	while true do
		local name = getlocal(frame, i)
		if not name then break end
		if string.byte(name, 1) ~= 40 then map[name] = i end
		i = i + 1
	end
	-- A local shadows an upvalue of the same name, as it does in the function.
	for i = 1, info.nups do
		local name = getupvalueOf(info.func, i)
		if name and map[name] == nil then map[name] = -i end
	end
	return map
end

local function create_localeval_thunk(expr, target_frame, use_pcall)
	local chunk, message
	if string.sub(expr, 1, 6) ~= "return" then chunk = loadstring("return " .. expr) end
	if not chunk then chunk, message = loadstring(expr) end
	if not chunk then return nil, message end

	local map, thunk

	-- The target's level as seen from the caller of this function.
	local function target()
		local level = 2
		while true do
			local info = getinfo(level, "f")
			if not info then error("Could not find wrapper on stack?") end
			if info.func == thunk then return level + target_frame - 1 end
			level = level + 1
		end
	end

	local function functionAt(level)
		return getinfo(level + 1, "f").func
	end

	setfenv(chunk, setmetatable({}, {
		__index = function(_, name)
			local index = map[name]
			if type(index) ~= "number" then return _G[name] end
			local level = target()
			local got, value
			if index > 0 then
				got, value = getlocal(level, index)
			else
				got, value = getupvalueOf(functionAt(level), -index)
			end
			if got ~= name then
				local info = getinfo(level, "n")
				error(format("idx %s @ %s got %s instead of %s", tostring(index), tostring(info and info.name),
					tostring(got), tostring(name)))
			end
			return value
		end,
		__newindex = function(_, name, value)
			local index = map[name]
			if type(index) ~= "number" then
				_G[name] = value
				return
			end
			local level = target()
			local got
			if index > 0 then
				got = setlocal(level, index, value)
			else
				got = setupvalue(functionAt(level), -index, value)
			end
			if got ~= name then
				error(format("idx %s got %s instead of %s", tostring(index), tostring(got), tostring(name)))
			end
		end,
	}))

	thunk = function()
		if not map then map = _create_localvar_map(target_frame) end
		if use_pcall then return true, pcall(chunk) end
		return true, true, chunk()
	end
	return thunk
end

KX2hb.create_localeval_thunk = create_localeval_thunk
