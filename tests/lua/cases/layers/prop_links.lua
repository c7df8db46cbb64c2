--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
convert -size 4x4 xc:'#ff0000' -size 4x4 xc:'#0000ff' +append PNG32:halves.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- What a prop takes from others: a parent's place and colour, a UV transform
-- that scrolls its texture, a remapper whose entry changes its item (or that
-- it is given again), the debug lines of its layer (a text box's among them),
-- and a tint that a colour node eases; its world bounds as the partition files
-- them, and its deck and grid through a save and a load.
local frames = dofile("frames.lua")
local layer, width, height, cx, cy = frames.openCentredLayer()
local image = frames.image

local white = RIRAGfxQuad2D.new()
white:setRect(-10.5, -10.5, 10.5, 10.5)
white:setTexture("white.png")
local function sprite(x, y, r, g, b)
  local prop = RIRAProp.new()
  prop:setDeck(white)
  prop:setLoc(x, y)
  prop:setColor(r, g, b, 1)
  layer:insertProp(prop)
  return prop
end

-- The colour at a world point, as a name; lines may fall on either side of a
-- pixel edge, so `near` looks at the pixel and its neighbours.
local names = { ["255 0 0"] = "red", ["0 0 255"] = "blue", ["0 255 0"] = "green", ["255 255 255"] = "white",
                ["0 0 0"] = "black", ["255 255 0"] = "yellow" }
local function at(x, y)
  local r, g, b = image:getRGBA(cx + x, cy - y)
  local key = string.format("%d %d %d", r * 255 + 0.5, g * 255 + 0.5, b * 255 + 0.5)
  return names[key] or key
end
local function near(x, y)
  for dx = -1, 1 do
    for dy = -1, 1 do
      local colour = at(x + dx, y + dy)
      if colour ~= "black" then return colour end
    end
  end
  return "black"
end

local parent = sprite(-100, 50, 1, 0, 0)
local child = sprite(0, 0, 1, 1, 1)
child:setParent(parent)
child:setLoc(30, 0)

local uvDeck = RIRAGfxQuad2D.new()
uvDeck:setRect(-10, -10, 10, 10)
uvDeck:setUVRect(0, 0, 0.5, 1)
uvDeck:setTexture("halves.png")
local scrolled = RIRAProp.new()
scrolled:setDeck(uvDeck)
scrolled:setLoc(0, -60)
layer:insertProp(scrolled)
local uv = RIRATransform.new()
scrolled:setUVTransform(uv)

-- Item 1 lies right of the window; item 2 reaches into it.
local items = RIRAGfxQuadDeck2D.new()
items:setTexture("white.png")
items:reserve(2)
items:setRect(1, -5, -5, 5, 5)
items:setRect(2, -45, -5, 5, 5)
local remapper = RIRADeckRemapper.new()
remapper:reserve(1)
local remapped = RIRAProp.new()
remapped:setDeck(items)
remapped:setRemapper(remapper)
remapped:setLoc(200, -100)
layer:insertProp(remapped)
-- A remap entry changed without a node update reaches the partition when the
-- prop is given the remapper it already holds.
local quietRemapper = RIRADeckRemapper.new()
quietRemapper:reserve(1)
local refiled = RIRAProp.new()
refiled:setDeck(items)
refiled:setRemapper(quietRemapper)
refiled:setLoc(200, 100)
layer:insertProp(refiled)

local outlined = sprite(100, 50, 1, 1, 1)
outlined:setVisible(false)
RIRADebugLines.setStyle(RIRADebugLines.PROP_WORLD_BOUNDS, 1, 0, 1, 0)
RIRADebugLines.setStyle(RIRADebugLines.PARTITION_CELLS, 1, 0, 0, 1)
RIRADebugLines.setStyle(RIRADebugLines.PARTITION_PADDED_CELLS, 1, 1, 0, 0)
RIRADebugLines.setStyle(RIRADebugLines.TEXT_BOX, 1, 1, 1, 0)
local textBox = RIRATextBox.new()
textBox:setRect(-150, -90, -110, -50)
layer:insertProp(textBox)
layer:getPartition():reserveLevels(1)
layer:getPartition():setLevel(1, 64, 8, 8)

-- A second layer drawn with the tint of a colour node.
local tintLayer = RIRALayer.new()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
tintLayer:setViewport(viewport)
tintLayer:enableGlobalTintColor(true)
local tinted = RIRAProp.new()
tinted:setDeck(white)
tinted:setLoc(100, -60)
tintLayer:insertProp(tinted)
RIRARenderMgr.setRenderTable({ layer, tintLayer })
local tint = RIRAColor.new()
tint:setColor(1, 1, 1, 1)
RIRAGfxDevice.setTintColor(tint)
RIRAGfxDevice.setTintColor(0, 0, 1, 1)

local function fmt(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = string.format("%.2f", select(i, ...)) end
  return table.concat(parts, " ")
end

RIRACoroutine.new():run(function()
  frames.grab()
  print("child follows", at(-70, 50), at(-100, 50))
  parent:setLoc(-100, 0)
  parent:setRot(0, 0, 90)
  frames.grab()
  print("moved and turned", at(-100, 30), at(-70, 0), at(-70, 50))
  child:setParent(nil)
  frames.grab()
  print("unlinked", at(30, 0), at(-100, 30))

  print("texture", at(0, -60))
  uv:setLoc(0.5, 0)
  frames.grab()
  print("scrolled", at(0, -60))
  scrolled:setUVTransform(nil)
  frames.grab()
  print("no transform", at(0, -60))

  -- Its new item refiles the prop where the view finds it.
  print("item 1", at(157, -100))
  remapper:setAttr(1, 2)
  frames.grab()
  print("remapped to item 2", at(157, -100))
  quietRemapper:setRemap(1, 2)
  refiled:setRemapper(quietRemapper)
  frames.grab()
  print("the same remapper again", at(157, 100))

  print("lines off", near(89, 50), near(64, 10), near(100, 96), near(-150, -70))
  layer:showDebugLines(true)
  frames.grab()
  print("lines on", near(89, 50), near(110, 50), near(64, 10), near(100, 96), at(100, 50), near(-150, -70))
  layer:showDebugLines(false)

  print("tint", at(100, -60))
  tint:seekColor(0, 1, 0, 1, 0.2, RIRAEaseType.LINEAR)
  for _ = 1, 30 do coroutine.yield() end
  frames.grab()
  print("eased tint", at(100, -60), at(30, 0))

  local turned = sprite(40, -60, 1, 1, 1)
  turned:setRot(0, 0, 30)
  turned:setScl(2, 1)
  local x0, y0, z0, x1, y1, z1 = turned:getWorldBounds()
  print("world bounds", fmt(x0, y0, x1, y1))
  local function finds(xa, ya, xb, yb)
    for _, prop in ipairs({ layer:getPartition():propListForRect(xa, ya, xb, yb) }) do
      if prop == turned then return true end
    end
    return false
  end
  print("partition", finds(x1 - 0.1, y1 - 0.1, x1 + 5, y1 + 5), finds(x1 + 0.1, y0, x1 + 5, y1),
        finds(x0 - 5, y0 - 5, x0 + 0.1, y0 + 0.1), finds(x0 - 5, y0, x0 - 0.1, y1))
  print("outside a partition", select("#", RIRAProp.new():getWorldBounds()))
  local hidden = RIRAProp.new()
  hidden:setBounds(-1, -1, 0, 1, 1, 0)
  layer:insertProp(hidden)
  hidden:forceUpdate()
  print("without a deck", finds(-0.5, -0.5, 0.5, 0.5) == false, #{ layer:getPartition():propListForRect(-0.5, -0.5, 0.5, 0.5) })

  local tiles = RIRATileDeck2D.new()
  tiles:setSize(2, 2)
  local grid = RIRAGrid.new()
  grid:setSize(2, 2, 10, 10)
  local saved = RIRAProp.new()
  saved:setDeck(tiles)
  saved:setGridScale(2, 3)
  local function reload(prop) return loadstring(RIRASerializer.serializeToString(prop))() end
  print("reloaded deck", fmt(reload(saved):getBounds()))
  saved:setGrid(grid)
  local loaded = reload(saved)
  print("reloaded grid", loaded ~= saved, loaded:getGrid() ~= nil, fmt(loaded:getBounds()))
  KXVyl.exitGame()
end)
--[[expect]]
child follows	red	red
moved and turned	red	black	black
unlinked	white	black
texture	red
scrolled	blue
no transform	red
item 1	black
remapped to item 2	white
the same remapper again	white
lines off	black	black	black	black
lines on	green	green	blue	red	black	yellow
tint	white
eased tint	green	white
world bounds	16.56 -79.59 63.44 -40.41
partition	true	false	true	false
outside a partition	0
without a deck	true	1
reloaded deck	-0.50 -0.50 0.00 0.50 0.50 0.00
reloaded grid	true	true	0.00 0.00 0.00 20.00 20.00 0.00
