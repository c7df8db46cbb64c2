--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- An error inside a coroutine reaches the script's traceback function and
-- stops that coroutine only; the game and its other coroutines go on. Error
-- values that are not strings are named as outside coroutines.
RIRASim.openWindow("coroutine errors", 320, 240)
RIRASim.setTraceback(function(message) print("traced: " .. message) end)

local function failing(value)
	local action = RIRACoroutine.new()
	action:run(function()
		coroutine.yield()
		error(value)
	end)
	return action
end

local failures = {
	failing("broken step"),
	failing({}),
	failing(setmetatable({}, { __tostring = function() return "a locked door" end })),
}

local watcher = RIRACoroutine.new()
watcher:run(function()
	for i = 1, 5 do coroutine.yield() end
	local thread, err = failures[1]:getLuaCoroutine()
	print("failing active", failures[1]:isActive(), coroutine.status(thread), err)
	print("game goes on")
	io.stdout:flush()
	KXVyl.exitGame()
end)
--[[expect]]
Data/Scripts/main.lua:11: broken step
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:11 in function <Data/Scripts/main.lua:9>
traced: Data/Scripts/main.lua:11: broken step
(error object is a table value)
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:11 in function <Data/Scripts/main.lua:9>
traced: (error object is a table value)
a locked door
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:11 in function <Data/Scripts/main.lua:9>
traced: a locked door
failing active	false	dead	Data/Scripts/main.lua:11: broken step
game goes on
