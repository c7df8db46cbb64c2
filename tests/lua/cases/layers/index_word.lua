--[[shell]]
convert -size 1x1 xc:'#ff0000' -size 1x1 xc:'#0000ff' +append red_blue.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A sprite whose texture is red on the left and blue on the right: the
-- index word's flip and hide bits, a remapper and a bounds deck show on the
-- screen and in getBounds.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local cx, cy = math.floor(width / 2), math.floor(height / 2)
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })

-- Item 1 shows the whole texture, item 2 its blue half only.
local deck = RIRAGfxQuadDeck2D.new()
deck:reserve(2)
deck:setRect(1, -40, -20, 40, 20)
deck:setRect(2, -40, -20, 40, 20)
deck:setUVRect(2, 0.75, 1, 0.75, 0)
deck:setTexture("red_blue.png")
local sprite = RIRAProp.new()
sprite:setDeck(deck)
layer:insertProp(sprite)

local frames = dofile("frames.lua")
local image = frames.image
-- The colours 20 pixels left and right of the centre, as letters.
local function sides()
  frames.grab()
  local out = {}
  for _, x in ipairs({ -20, 20 }) do
    local r, g, b = image:getRGBA(cx + x, cy)
    out[#out + 1] = r > 0.5 and "red" or b > 0.5 and "blue" or "none"
  end
  return table.concat(out, " ")
end

local function bounds()
  return table.concat({ sprite:getBounds() }, " ")
end

RIRACoroutine.new():run(function()
  print("plain", sides())
  sprite:setIndex(1 + RIRAGridSpace.TILE_X_FLIP)
  print("flipped", sides())
  sprite:setIndex(1 + RIRAGridSpace.TILE_HIDE)
  print("hidden", sides(), bounds())
  local remapper = RIRADeckRemapper.new()
  remapper:reserve(2)
  remapper:setRemap(1, 2)
  sprite:setIndex(1)
  sprite:setRemapper(remapper)
  print("remapped", sides())
  sprite:setRemapper(nil)

  local boxes = RIRABoundsDeck.new()
  boxes:reserveBounds(1)
  boxes:reserveIndices(2)
  boxes:setBounds(1, 5000, 5000, 0, 5010, 5010, 0)
  deck:setBoundsDeck(boxes)
  sprite:setIndex(2)
  print("bounds far away", sides(), bounds())
  boxes:setBounds(1, 0, 0, 0, 40, 20, 0)
  sprite:scheduleUpdate()
  print("bounds on screen", sides(), bounds())
  KXVyl.exitGame()
end)
--[[expect]]
plain	red blue
flipped	blue red
hidden	none none	-40 -20 0 40 20 0
remapped	blue blue
bounds far away	none none	5000 5000 0 5010 5010 0
bounds on screen	blue blue	0 0 0 40 20 0
