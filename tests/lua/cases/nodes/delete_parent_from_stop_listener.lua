--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A child's stop listener that deletes its parent while the parent clears its
-- children, or while it is being deleted, is refused: the parent is busy.
local parent = RIRAAction.new()
local child = RIRAAction.new()
child:attach(parent)
child:setListener(RIRAAction.EVENT_STOP, function()
	rira.deleteLuaData(parent)
	print("child stopped")
end)
parent:clear()
print("cleared", parent:isActive())

local doomed = RIRAAction.new()
local last = RIRAAction.new()
last:attach(doomed)
last:setListener(RIRAAction.EVENT_STOP, function()
	rira.deleteLuaData(doomed)
	print("last stopped")
end)
rira.deleteLuaData(doomed)
collectgarbage("collect")
print("done")
--[[expect]]
child stopped
cleared	false
last stopped
done
