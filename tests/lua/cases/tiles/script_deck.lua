--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A script deck hands drawing and bounds to Lua: its draw callback gets the
-- item's index, offset and scale (flip bits as negative scales), its rect
-- callbacks give bounds, and an error in a draw callback is reported while
-- the frame goes on. A surface deck reports its bounds and draws nothing.
RIRASim.setTraceback(function(message) print("reported: " .. message:match("[^:]*$")) end)
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local cx, cy = math.floor(width / 2), math.floor(height / 2)
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
layer:setSortMode(RIRALayer.SORT_PRIORITY_ASCENDING)
RIRARenderMgr.setRenderTable({ layer })
RIRAGfxDevice.setClearColor(0, 0, 0, 1)

local calls, failing = {}, false
local deck = RIRAScriptDeck.new()
deck:setDrawCallback(function(index, xOff, yOff, xScl, yScl)
  calls[#calls + 1] = table.concat({ index, xOff, yOff, xScl, yScl }, " ")
  if failing then error("the draw callback fails") end
  RIRADraw.fillRect(xOff - 5, yOff - 5, xOff + 5, yOff + 5)
end)
deck:setRect(4, 3, 1, 2)

local scripted = RIRAProp.new()
scripted:setDeck(deck)
scripted:setIndex(3 + RIRAGridSpace.TILE_X_FLIP)
scripted:setPriority(1)
layer:insertProp(scripted)

-- A white square drawn after the scripted prop, at x = 40.
local white = RIRAGfxQuad2D.new()
white:setRect(30, -10, 50, 10)
white:setTexture("white.png")
local after = RIRAProp.new()
after:setDeck(white)
after:setPriority(2)
layer:insertProp(after)

local surfaces = RIRASurfaceDeck2D.new()
surfaces:reserveSurfaceLists(2)
surfaces:reserveSurfaces(1, 2)
surfaces:setSurface(1, 2, 100, 100, 101, 101)
surfaces:setSurface(1, 1, -60, -1, -50, 1)
local surface = RIRAProp.new()
surface:setDeck(surfaces)
layer:insertProp(surface)

local frames = dofile("frames.lua")
local image, grab = frames.image, frames.grab

local function lit(x)
  local r = image:getRGBA(cx + x, cy)
  return r > 0.5 and "lit" or "dark"
end

RIRACoroutine.new():run(function()
  grab()
  print("draw", calls[#calls], lit(0), lit(40))
  print("mirrored fixed rect", scripted:getBounds())
  scripted:setIndex(2)
  print("fixed rect", scripted:getBounds())
  deck:setRectCallback(function(index) return 4, 3, 1, index end)
  print("rect callback", scripted:getBounds())
  deck:setRectCallback(function() error("the rect callback fails") end)
  print("failing rect callback", scripted:getBounds())
  deck:setRectCallback(function() return -20, -20, 20, 20 end)
  scripted:scheduleUpdate()

  failing = true
  calls = {}
  grab()
  print("failing draw", #calls > 0, lit(40))
  failing = false
  grab()
  print("drawn again", lit(0), lit(40))

  print("surface bounds", surface:getBounds())
  print("surface draws", lit(-55))
  KXVyl.exitGame()
end)
--[[expect-contains]]
draw	3 0 0 -1 1	lit	lit
mirrored fixed rect	-1	3	0	-4	2	0
fixed rect	4	3	0	1	2	0
rect callback	1	2	0	4	3	0
reported:  the rect callback fails
failing rect callback	0	0	0	0	0	0
reported:  the draw callback fails
failing draw	true	lit
drawn again	lit	lit
surface bounds	-60	-1	0	-50	1	0
surface draws	dark
