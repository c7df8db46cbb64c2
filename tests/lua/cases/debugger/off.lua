--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- Without the setting the debugger stays off: no library, and errors are not held.
RIRASim.openWindow("no debugger", 320, 240)
local clock = RIRACoroutine.new()
clock:run(function()
	coroutine.yield()
	print("library", KX2hb)
	io.stdout:flush()
	KXVyl.exitGame()
end)
--[[expect]]
library	nil
