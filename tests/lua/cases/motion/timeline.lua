--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A quarter-second step: an animation and an eased move drive one script
-- node, whose callback sees each step's values; a timer fires its keyframes,
-- a key where a step ends at the start of the next step.
RIRASim.openWindow("timeline", 320, 240)
RIRASim.setStep(0.25)

local node = RIRAScriptNode.new()
node:reserveAttrs(2)
local log = {}
node:setCallback(function(self)
	log[#log + 1] = string.format("%g/%g", self:getAttr(0), self:getAttr(1))
end)

local curve = RIRAAnimCurve.new()
curve:setCurve(RIRAEaseType.LINEAR, { { 0, 0 }, { 1, 4 } })
local anim = RIRAAnim.new()
anim:reserveLinks(1)
anim:setLink(1, curve, node, 0)
anim:start()
node:moveAttr(1, 10, 1, RIRAEaseType.LINEAR)

local keys = RIRAAnimCurve.new()
keys:setCurve(RIRAEaseType.FLAT, { { 0.5, 1 }, { 1, 2 } })
local timer = RIRATimer.new()
timer:setSpan(1.25)
timer:setCurve(keys)
timer:setListener(RIRATimer.EVENT_TIMER_KEYFRAME, function(_, index, _, time)
	log[#log + 1] = "key" .. index .. "@" .. time
end)
timer:setListener(RIRAAction.EVENT_STOP, function()
	print(table.concat(log, " "))
	os.exit(0)
end)
timer:start()
--[[expect]]
0/0 1/2.5 2/5 key1@0.5 3/7.5 4/10 key2@1
