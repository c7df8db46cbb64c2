--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A colour node as the clear colour: frames follow it once it has updated;
-- numbers put the packed colour back.
RIRASim.openWindow("t", 320, 240)
local color = RIRAColor.new()
color:setColor(0, 1, 0, 1)
RIRAGfxDevice.setClearColor(color)
local frames = dofile("frames.lua")
local image = frames.image
local function grab(name)
  frames.grab()
  print(name, image:getRGBA(10, 10))
end
RIRACoroutine.new():run(function()
  grab("node")
  color:setColor(0, 0, 1, 1)
  coroutine.yield()
  grab("changed")
  RIRAGfxDevice.setClearColor(1, 0, 0)
  grab("numbers")
  KXVyl.exitGame()
end)
--[[expect]]
node	0	1	0	1
changed	0	0	1	1
numbers	1	0	0	1
