--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- The render-pass helpers of the start-up chunk keep the render table; frames
-- walk it without error whatever it holds.
local a, b, c = { "a" }, { "b" }, { "c" }
RIRASim.pushRenderPass(a)
RIRARenderMgr.pushRenderPass(b)
RIRARenderMgr.pushRenderPass(c)
RIRARenderMgr.removeRenderPass(b)
RIRARenderMgr.removeRenderPass({})
local function names()
  local list = {}
  for _, pass in ipairs(RIRARenderMgr.getRenderTable()) do list[#list + 1] = pass[1] end
  return table.concat(list, " ")
end
print("passes", names())
RIRARenderMgr.popRenderPass()
print("popped", names())
RIRARenderMgr.pushRenderPass(RIRAVertexFormat.new())
RIRARenderMgr.pushRenderPass(5)
RIRARenderMgr.pushRenderPass(RIRARenderMgr.getRenderTable())
RIRASim.openWindow("t", 320, 240)
local frames = 0
RIRACoroutine.new():run(function()
  while frames < 5 do
    coroutine.yield()
    frames = frames + 1
  end
  print("frames", RIRARenderMgr.getPerformance() > 0, RIRARenderMgr.getPerformanceDrawCount())
  RIRASim.clearRenderStack()
  print("cleared", RIRARenderMgr.getRenderTable())
  RIRARenderMgr.popRenderPass()
  print("empty", #RIRARenderMgr.getRenderTable())
  KXVyl.exitGame()
end)
--[[expect]]
passes	a c
popped	a
frames	true	0
cleared	nil
empty	0
