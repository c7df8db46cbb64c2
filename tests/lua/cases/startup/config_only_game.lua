--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
-- A game of config.lua alone: it opens the window and its coroutine runs
-- frame after frame, though main.lua is missing.
RIRASim.openWindow("config only", 320, 240)
local counter = RIRACoroutine.new()
counter:run(function()
	for frame = 1, 3 do
		print("frame " .. frame)
		coroutine.yield()
	end
	KXVyl.exitGame()
end)
print("config done")
--[[expect]]
config done
frame 1
frame 2
frame 3
--[[expect-stderr-contains]]
Couldn't find script: /
/Data/Scripts/main.lua
