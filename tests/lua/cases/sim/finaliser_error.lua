--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A finaliser that fails during the collector's per-frame work is reported
-- like any other script error, and the game goes on.
RIRASim.openWindow("finaliser error", 320, 240)
RIRASim.setTraceback(function(message) print("traced: " .. message) end)
RIRASim.setGcConstantDuration(200000)
local function litter()
	local proxy = newproxy(true)
	getmetatable(proxy).__gc = function() error("finaliser fails") end
end
litter()
local watcher = RIRACoroutine.new()
watcher:run(function()
	for i = 1, 30 do coroutine.yield() end
	print("game goes on")
	io.stdout:flush()
	KXVyl.exitGame()
end)
--[[expect-contains]]
traced: Data/Scripts/main.lua:8: finaliser fails
game goes on
