--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A layer's camera and parallax move the picture and convert between the
-- window and the world; scissor rectangles clip a large sprite, nested ones
-- to their parent, and one made its own ancestor is refused.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local cx, cy = math.floor(width / 2), math.floor(height / 2)
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local camera = RIRACamera.new()
camera:setOrtho(true)
camera:setLoc(100, 50, 100)
local layer = RIRALayer.new()
layer:setViewport(viewport)
layer:setCamera(camera)
RIRARenderMgr.setRenderTable({ layer })

local function fmt(...)
  local parts = {}
  for i = 1, select('#', ...) do
    local text = string.format('%.2f', select(i, ...))
    parts[i] = text == '-0.00' and '0.00' or text
  end
  return table.concat(parts, ' ')
end

local deck = RIRAGfxQuad2D.new()
deck:setRect(-1000, -1000, 1000, 1000)
deck:setTexture("white.png")
local sprite = RIRAProp.new()
sprite:setDeck(deck)
sprite:setColor(1, 0, 0, 1)
sprite:setLoc(100, 50)
layer:insertProp(sprite)

local frames = dofile("frames.lua")
local image = frames.image
local function pixels(...)
  frames.grab()
  local out = {}
  for _, x in ipairs({ ... }) do out[#out + 1] = string.format("%d", image:getRGBA(cx + x, cy) + 0.5) end
  return table.concat(out, " ")
end

RIRACoroutine.new():run(function()
  coroutine.yield()
  local x, y = layer:worldToWnd(130, 70)
  print("to window", fmt(x - cx, y - cy))
  local wx, wy, wz, dx, dy, dz = layer:wndToWorld(x, y)
  print("and back", fmt(wx, wy), fmt(dx, dy, math.abs(dz)))
  layer:setParallax(0.5, 0.5)
  x, y = layer:worldToWnd(130, 70)
  print("parallax", fmt(x - cx, y - cy))
  layer:setParallax()

  -- Red where the scissor lets it through, at -60, -20, 20 and 60 pixels from the centre.
  print("unclipped", pixels(-60, -20, 20, 60))
  local outer = RIRAScissorRect.new()
  outer:setRect(50, 0, 150, 100)
  sprite:setScissorRect(outer)
  print("clipped", pixels(-60, -20, 20, 60))
  local inner = RIRAScissorRect.new()
  inner:setRect(100, -500, 500, 500)
  inner:setScissorRect(outer)
  sprite:setScissorRect(inner)
  print("nested", pixels(-60, -20, 20, 60))
  outer:setScissorRect(inner)
  inner:setScissorRect(inner)
  print("no cycle", pixels(-60, -20, 20, 60))
  sprite:setScissorRect(nil)
  layer:setScissorRect(inner)
  print("from the layer", pixels(-60, -20, 20, 60))
  print("rect", inner:getRect())
  KXVyl.exitGame()
end)
--[[expect]]
to window	30.00 -20.00
and back	130.00 70.00	0.00 0.00 1.00
parallax	80.00 -45.00
unclipped	1 1 1 1
clipped	0 1 1 0
nested	0 0 1 0
no cycle	0 0 1 0
from the layer	0 0 1 0
rect	100	-500	500	500
