--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A file that cannot be read gives no texture: a prop given one answers
-- nothing and goes on drawing its deck's texture, and drawTexture of it draws
-- nothing where drawTexture of a readable file draws that file.
local frames = dofile("frames.lua")
local layer, _, _, cx, cy = frames.openCentredLayer()
RIRAGfxDevice.setClearColor(0, 0, 1, 1)

local deck = RIRAGfxQuad2D.new()
deck:setTexture("white.png")
deck:setRect(-20, -20, 20, 20)
local prop = RIRAProp.new()
prop:setDeck(deck)
prop:setLoc(-60, 0)
layer:insertProp(prop)
print("setTexture answers", prop:setTexture("missing.png"))

local scripted = RIRAScriptDeck.new()
scripted:setRect(-20, -20, 50, 20)
scripted:setDrawCallback(function()
  RIRADraw.drawTexture(-20, -20, 20, 20, "missing.png")
  RIRADraw.drawTexture(30, -10, 50, 10, "white.png")
end)
local drawer = RIRAProp.new()
drawer:setDeck(scripted)
drawer:setLoc(60, 0)
layer:insertProp(drawer)

local function at(image, x)
  local r, g, b = image:getRGBA(cx + x, cy)
  return string.format("%d %d %d", r * 255, g * 255, b * 255)
end

RIRACoroutine.new():run(function()
  local image = frames.grab()
  print("prop over a white deck: " .. at(image, -60))
  print("drawTexture, missing and readable: " .. at(image, 60) .. " | " .. at(image, 100))
  KXVyl.exitGame()
end)
--[[expect]]
setTexture answers
prop over a white deck: 255 255 255
drawTexture, missing and readable: 0 0 255 | 255 255 255
