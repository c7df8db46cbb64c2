--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- Building and taking down an action tree between steps: every action that
-- leaves the tree hears EVENT_STOP, already out of it.
local log = {}
local function named(name)
	local action = RIRAAction.new()
	action:setListener(RIRAAction.EVENT_STOP, function(self)
		log[#log + 1] = name .. (self:isActive() and "+" or "-")
	end)
	return action
end
local parent, a, b = named("parent"), named("a"), named("b")
parent:start()
parent:addChild(a):addChild(b)
print(parent:isActive(), a:isActive(), parent:isBusy(), RIRAActionMgr.getRoot() ~= parent)
parent:clear()
print(a:isActive(), b:isActive(), parent:isDone(), table.concat(log, " "))
b:start(a)
a:attach(parent)
b:detach()
print(b:isActive(), a:isActive(), table.concat(log, " "))
parent:stop()
print(table.concat(log, " "), parent:isActive(), a:isActive())
print(select("#", parent:attach(RIRAFoo.new())), parent:getClassName(), RIRAAction.EVENT_STOP,
	RIRAAction.ACTIONTYPE_DEFAULT, RIRAAction.ACTIONTYPE_GAMEPLAY)
--[[expect]]
true	true	true	true
false	false	true	a- b-
false	true	a- b- b-
a- b- b- parent-	false	true
0	RIRAAction	0	0	1
