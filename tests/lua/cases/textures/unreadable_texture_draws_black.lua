--[[sanitizer: skip]]
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A sprite whose texture cannot be read draws as an opaque black rectangle
-- over the grey background; once the device has an error texture, that
-- texture stands in for it. Without one it stays black frame after frame,
-- whatever was drawn after it in the frame before.
local frames = dofile("frames.lua")
local layer = frames.openCentredLayer()
RIRAGfxDevice.setClearColor(0.5, 0.5, 0.5, 1)

local function texture(r, g, b)
  local image = RIRAImage.new()
  image:init(4, 4)
  image:fillRect(0, 0, 4, 4, r, g, b, 1)
  local result = RIRATexture.new()
  result:load(image)
  return result
end

local function sprite(deckTexture, x, priority)
  local deck = RIRAGfxQuad2D.new()
  deck:setTexture(deckTexture)
  deck:setRect(-32, -32, 32, 32)
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  prop:setLoc(x, 0)
  prop:setPriority(priority)
  layer:insertProp(prop)
end
sprite("Data/Textures/missing.png", 0, 1)

RIRACoroutine.new():run(function()
  print("unreadable: " .. frames.centreColor())
  RIRAGfxDevice.setErrorTexture(texture(1, 0, 0))
  print("with an error texture: " .. frames.centreColor())
  RIRAGfxDevice.setErrorTexture(nil)
  sprite(texture(0, 1, 0), 100, 2)
  frames.grab()
  print("after a green sprite: " .. frames.centreColor())
  KXVyl.exitGame()
end)
--[[expect]]
unreadable: 0 0 0
with an error texture: 255 0 0
after a green sprite: 0 0 0
