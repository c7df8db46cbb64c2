--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Lua tags list the live ones in creation order; the game steps its sync
-- timers, then the sync anims that follow them, every simulation step,
-- except while gameplay actions are paused.
RIRASim.openWindow("tags", 320, 240)

local first, second, third = KXLuaTag.new(), KXLuaTag.new(), KXLuaTag.new()
first:setName("door")
second:setName("lamp")
second:setName("lantern")
third:setName("key")
KXVyl.printLuaTags()
second = nil
collectgarbage()
collectgarbage()
KXVyl.printLuaTags()
print("unnamed", KXLuaTag.new() ~= nil)

local timer = KXSyncTimer.new()
timer:setSpan(0, 100)
local node = RIRAScriptNode.new()
node:reserveAttrs(1)
local curve = RIRAAnimCurve.new()
curve:setCurve(RIRAEaseType.LINEAR, { { 0, 0 }, { 100, 100 } })
local anim = KXSyncAnim.new()
anim:reserveLinks(1)
anim:setLink(1, curve, node, 0)
anim:setSyncTimer(timer)

-- A slow frame runs several fixed steps but one game step: waiting for a
-- rendered frame makes sure the game stepped in between.
local grab = dofile("frames.lua").grab
local function frames(count)
  for _ = 1, count do grab() end
end

RIRACoroutine.new():run(function()
  frames(3)
  local started = timer:getTime()
  anim:start()
  frames(5)
  local time = timer:getTime()
  print("timer runs", started > 0, time > started)
  print("anim follows", math.abs(anim:getTime() - (time - started)) < 1e-4)
  print("node follows", math.abs(node:getAttr(0) - anim:getTime()) < 1e-4)

  RIRAActionMgr.pauseByType(RIRAAction.ACTIONTYPE_GAMEPLAY, true)
  local held = timer:getTime()
  frames(5)
  print("paused", timer:getTime() == held)
  RIRAActionMgr.pauseByType(RIRAAction.ACTIONTYPE_GAMEPLAY, false)
  frames(2)
  print("resumed", timer:getTime() > held)
  KXVyl.exitGame()
end)
--[[expect]]
LuaTag: door
LuaTag: lantern
LuaTag: key
LuaTag: door
LuaTag: key
unnamed	true
timer runs	true	true
anim follows	true
node follows	true
paused	true
resumed	true
