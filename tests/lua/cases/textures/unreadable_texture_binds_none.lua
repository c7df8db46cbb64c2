--[[sanitizer: skip]]
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A sprite whose texture cannot be read never shows the texture drawn before
-- it (a green sprite, drawn first). A file that cannot be read gives its deck
-- no texture: the sprite samples none, which reads opaque black, error
-- texture or not. A texture whose load failed fails to bind: the device's
-- error texture stands in for it, and without one nothing is bound either.
local frames = dofile("frames.lua")
local layer, _, _, cx, cy = frames.openCentredLayer()
layer:setSortMode(RIRALayer.SORT_PRIORITY_ASCENDING)
RIRAGfxDevice.setClearColor(0, 0, 1, 1)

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
  local answer = deck:setTexture(deckTexture)
  deck:setRect(-20, -20, 20, 20)
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  prop:setLoc(x, 0)
  prop:setPriority(priority)
  layer:insertProp(prop)
  return answer
end
sprite(texture(0, 1, 0), -100, 1)
print("a missing file gives", sprite("Data/Textures/missing.png", 0, 2))
local failed = RIRATexture.new()
failed:load("Data/Textures/missing.png")
sprite(failed, 100, 3)

local function colors()
  local image = frames.grab()
  local result = {}
  for _, x in ipairs({ -100, 0, 100 }) do
    local r, g, b = image:getRGBA(cx + x, cy)
    result[#result + 1] = string.format("%d %d %d", r * 255, g * 255, b * 255)
  end
  return table.concat(result, " | ")
end

RIRACoroutine.new():run(function()
  print("green, missing, failed: " .. colors())
  RIRAGfxDevice.setErrorTexture(texture(1, 0, 0))
  print("with an error texture: " .. colors())
  RIRAGfxDevice.setErrorTexture(nil)
  print("without it again: " .. colors())
  KXVyl.exitGame()
end)
--[[expect]]
a missing file gives	nil
green, missing, failed: 0 255 0 | 0 0 0 | 0 0 0
with an error texture: 0 255 0 | 0 0 0 | 255 0 0
without it again: 0 255 0 | 0 0 0 | 0 0 0
