--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- An error inside a coroutine reaches the script's traceback function and
-- stops that coroutine only; the game and its other coroutines go on.
RIRASim.openWindow("coroutine errors", 320, 240)
RIRASim.setTraceback(function(message) print("traced: " .. message) end)

local failing = RIRACoroutine.new()
failing:run(function()
	coroutine.yield()
	error("broken step")
end)

local watcher = RIRACoroutine.new()
watcher:run(function()
	for i = 1, 5 do coroutine.yield() end
	local thread, err = failing:getLuaCoroutine()
	print("failing active", failing:isActive(), coroutine.status(thread), err)
	print("game goes on")
	io.stdout:flush()
	KXVyl.exitGame()
end)
--[[expect]]
Data/Scripts/main.lua:9: broken step
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:9 in function <Data/Scripts/main.lua:7>
traced: Data/Scripts/main.lua:9: broken step
failing active	false	dead	Data/Scripts/main.lua:9: broken step
game goes on
