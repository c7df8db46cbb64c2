--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A coroutine gets its arguments, sees itself as the current thread, reads
-- the step from each yield and waits on another action until it ends.
RIRASim.openWindow("coroutines", 320, 240)
local function finish()
	io.stdout:flush()
	KXVyl.exitGame()
end

local waited = RIRACoroutine.new()
waited:run(function()
	for i = 1, 3 do coroutine.yield() end
	print("waited on ends")
end)

local co = RIRAThread.new()
co:run(function(a, b)
	print("arguments", a, b)
	print("current is itself", rawequal(RIRACoroutine.currentThread(), co))
	print(string.format("yield gives the step %.4f", coroutine.yield()))
	RIRACoroutine.blockOnAction(waited)
	print(string.format("resumed with the step %.4f", coroutine.yield()))
	finish()
end, "one", 2)
print("current outside", select("#", RIRACoroutine.currentThread()))
--[[expect]]
current outside	0
arguments	one	2
current is itself	true
yield gives the step 0.0167
waited on ends
resumed with the step 0.0167
