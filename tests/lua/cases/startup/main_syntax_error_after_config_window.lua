--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
-- config.lua opened the window, so the game runs on without its main script.
RIRASim.openWindow("config window", 320, 240)
local counter = RIRACoroutine.new()
counter:run(function()
	coroutine.yield()
	print("still running")
	KXVyl.exitGame()
end)
--[[file: Data/Scripts/main.lua]]
x = = 1
--[[expect]]
still running
--[[expect-stderr-contains]]
-- Data/Scripts/main.lua:1: unexpected symbol near '='
