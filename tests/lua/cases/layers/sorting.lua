--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Three overlapping sprites on a layer: the one drawn last shows at the
-- window's centre, whichever sort the layer uses.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })

local deck = RIRAGfxQuad2D.new()
deck:setRect(-60, -60, 60, 60)
deck:setTexture("white.png")

local sprites = {}
for i, colour in ipairs({ { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }) do
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  prop:setColor(colour[1], colour[2], colour[3], 1)
  layer:insertProp(prop)
  sprites[i] = prop
end
-- Red has the highest priority and the lowest place on both axes.
sprites[1]:setPriority(3) sprites[1]:setLoc(-10, -10)
sprites[2]:setPriority(1) sprites[2]:setLoc(0, 10)
sprites[3]:setPriority(2) sprites[3]:setLoc(10, 0)

local frames = dofile("frames.lua")
local image = frames.image
local function centre()
  frames.grab()
  local r, g, b = image:getRGBA(math.floor(width / 2), math.floor(height / 2))
  return string.format("%d %d %d", r + 0.5, g + 0.5, b + 0.5)
end

RIRACoroutine.new():run(function()
  print("default", layer:getSortMode(), centre())
  for _, mode in ipairs({ "SORT_PRIORITY_DESCENDING", "SORT_X_ASCENDING", "SORT_X_DESCENDING", "SORT_Y_ASCENDING",
                          "SORT_Y_DESCENDING", "SORT_NONE" }) do
    layer:setSortMode(RIRALayer[mode])
    print(mode, layer:getSortMode(), centre())
  end
  layer:setSortMode()
  print("reset", layer:getSortMode())
  layer:setSortScale(1, 2, 3, 4)
  print("scale", layer:getSortScale())
  sprites[1]:setVisible(false)
  print("hidden", centre())
  layer:removeProp(sprites[3])
  print("removed", centre())
  layer:clear()
  print("cleared", centre())
  KXVyl.exitGame()
end)
--[[expect]]
default	2	1 0 0
SORT_PRIORITY_DESCENDING	2147483650	0 1 0
SORT_X_ASCENDING	3	0 0 1
SORT_X_DESCENDING	2147483651	1 0 0
SORT_Y_ASCENDING	4	0 1 0
SORT_Y_DESCENDING	2147483652	1 0 0
SORT_NONE	0	0 0 1
reset	2
scale	1	2	4
hidden	0 0 1
removed	0 1 0
cleared	0 0 0
