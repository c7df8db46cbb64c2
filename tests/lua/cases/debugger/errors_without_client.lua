--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- Without a debugger client every script error reaches the standard output,
-- message (file and line first) and stack trace, and the game goes on.
RIRASim.openWindow("errors", 320, 240)
RIRASim.setGcConstantDuration(2000)

local action = RIRAAction.new()
action:setListener(RIRAAction.EVENT_STOP, function()
	error("listener fails")
end)
action:start()
action:stop()

local function litter()
	local proxy = newproxy(true)
	getmetatable(proxy).__gc = function() error("finaliser fails") end
end
litter()

local failing = RIRACoroutine.new()
failing:run(function()
	coroutine.yield()
	error("coroutine fails")
end)

local watcher = RIRACoroutine.new()
watcher:run(function()
	for i = 1, 10 do coroutine.yield() end
	print("game goes on")
	io.stdout:flush()
	KXVyl.exitGame()
end)
--[[expect-contains]]
Data/Scripts/main.lua:8: listener fails
	Data/Scripts/main.lua:11 in main chunk
Data/Scripts/main.lua:15: finaliser fails
Data/Scripts/main.lua:22: coroutine fails
	Data/Scripts/main.lua:22 in function <Data/Scripts/main.lua:20>
stack traceback:
game goes on
