--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- In a pillarboxed window a layer drawing into its own frame buffer, smaller
-- than the window, draws from the frame buffer's corner, not from the
-- picture's place in the window, and counts rows from the frame buffer's top.
-- The frame buffer (128 x 128, blue, a red square over its middle half) is
-- shown 1:1 at the picture's top left corner; across and down its middle the
-- red starts 32 pixels after the frame buffer does and runs for 64.
KXVyl.enableConstraintAspectRatio(100, 100)
RIRASim.openWindow("t", 480, 256)
RIRAGfxDevice.setClearColor(0, 0, 0, 1)
local frames = dofile("frames.lua")

local function viewport(...)
  local v = RIRAViewport.new()
  v:setSize(...)
  v:setScale(128, 128)
  return v
end

local buffer = RIRAFrameBuffer.new()
buffer:init(128, 128)
buffer:setClearColor(0, 0, 1, 1)
local drawn = RIRALayer.new()
drawn:setViewport(viewport(128, 128))
drawn:setFrameBuffer(buffer)
drawn:insertProp(frames.quad(0.5, { 1, 0, 0 }))

local shown = RIRALayer.new()
shown:setViewport(viewport(0, 0, 128, 128))
local picture = frames.texturedQuad()
picture:setTexture(buffer)
shown:insertProp(picture)
RIRARenderMgr.setRenderTable({ drawn, shown })

-- Along a line of the grabbed picture: where the red starts after the frame
-- buffer does, and for how long it runs.
local function redRun(image, length, at)
  local edge, red, redEnd
  for i = 0, length - 1 do
    local r, _, b = image:getRGBA(at(i))
    if not edge and (r > 0.5 or b > 0.5) then edge = i end
    if not red and r > 0.5 then red = i end
    if red and not redEnd and r < 0.5 then redEnd = i end
  end
  return edge, red and edge and red - edge, redEnd and red and redEnd - red
end

RIRACoroutine.new():run(function()
  local image = frames.grab()
  local width, height = image:getSize()
  local left, redX, redWidth = redRun(image, width, function(x) return x, 64 end)
  print("across: red from the edge", redX, "for", redWidth)
  local _, redY, redHeight = redRun(image, height, function(y) return left + 64, y end)
  print("down: red from the edge", redY, "for", redHeight)
  KXVyl.exitGame()
end)
--[[expect]]
across: red from the edge	32	for	64
down: red from the edge	32	for	64
