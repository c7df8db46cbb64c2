--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- The running simulation steps the tree: bare actions leave after their first
-- update and their parent right after them; actions started from a stop
-- listener run within the same step; paused ones wait until resumed.
RIRASim.openWindow("steps", 320, 240)
local log = {}
local function named(name, onStop)
	local action = RIRAAction.new()
	action:setListener(RIRAAction.EVENT_STOP, function()
		log[#log + 1] = name
		if onStop then onStop() end
	end)
	return action
end

local held, gameplay
local function resume()
	held:pause(false)
	RIRAActionMgr.pauseByType(RIRAAction.ACTIONTYPE_GAMEPLAY, false)
end
local c3 = named("c3", resume)
local c2 = named("c2", function() c3:start() end)
local c1 = named("c1", function() c2:start() end)

local parent = named("parent", function() c1:start() end)
parent:start():addChild(named("first")):addChild(named("second"))
held = named("held")
held:start():pause()
gameplay = named("gameplay", function()
	print(table.concat(log, " "))
	os.exit(0)
end)
gameplay:setType(RIRAAction.ACTIONTYPE_GAMEPLAY)
gameplay:start()
RIRAActionMgr.pauseByType(RIRAAction.ACTIONTYPE_GAMEPLAY, true)
--[[expect]]
first second parent c1 c2 c3 held gameplay
