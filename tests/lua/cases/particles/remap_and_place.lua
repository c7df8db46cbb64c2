--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Particle sprites go through the system's remapper when they are drawn and
-- when they grow the bounds; a parented emitter and a moved system place
-- their particles where their transforms say.
local frames = dofile("frames.lua")
local layer, width, height, cx, cy = frames.openCentredLayer()
local image = frames.image

local function lit(x, y)
  local r = image:getRGBA(cx + x, cy - y)
  return r > 0.5
end

-- Item 1 is one unit wide, item 2 ten.
local deck = RIRAGfxQuadDeck2D.new()
deck:setTexture("white.png")
deck:reserve(2)
deck:setRect(1, -0.5, -0.5, 0.5, 0.5)
deck:setRect(2, -5, -5, 5, 5)
local remapper = RIRADeckRemapper.new()
remapper:reserve(1)
remapper:setRemap(1, 2)

local function system()
  local state = RIRAParticleState.new()
  state:setTerm(100)
  local particles = RIRAParticleSystem.new()
  particles:setDeck(deck)
  particles:reserveParticles(4)
  particles:reserveSprites(4)
  particles:reserveStates(1)
  particles:setState(1, state)
  particles:setComputeBounds(true)
  layer:insertProp(particles)
  return particles
end

local function fmt(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = string.format("%.1f", select(i, ...)) end
  return table.concat(parts, " ")
end

RIRACoroutine.new():run(function()
  local remapped = system()
  remapped:pushSprite(-100, 50, 0, 2, 2)
  print("bounds", fmt(remapped:getBounds()))
  frames.grab()
  print("small item", lit(-100, 50), lit(-92, 50))
  remapped:setRemapper(remapper)
  remapped:pushSprite(-100, 50, 0, 2, 2)
  print("remapped bounds", fmt(remapped:getBounds()))
  frames.grab()
  print("remapped item", lit(-100, 50), lit(-92, 50), lit(-88, 50))
  remapped:setVisible(false)
  remapped:clearSprites()

  -- A sprite of the system stands at the sprite's place in the system's space.
  local moved = system()
  moved:setLoc(60, -40)
  moved:pushSprite(10, 0)
  moved:setSpriteDeckIdx(2)
  frames.grab()
  print("moved system", lit(70, -40), lit(10, 0))
  moved:clearSprites()

  -- Particles start at the emitter's place in the world, parent included,
  -- and draw as sprites of their system; a short term lets the old ones go.
  local placed = system()
  placed:setIndex(1)
  local script = RIRAParticleScript.new()
  script:sprite()
  placed:getState(1):setRenderScript(script)
  local parent = RIRAProp.new()
  parent:setLoc(-60, -40)
  local emitter = RIRAParticleTimedEmitter.new()
  emitter:setSystem(placed)
  emitter:setParent(parent)
  emitter:setLoc(20, 0)
  emitter:setMagnitude(0)
  emitter:setFrequency(0.01)
  placed:getState(1):setTerm(0.05)
  placed:start()
  emitter:start()
  -- The first emission comes before the emitter's place is first worked out.
  for _ = 1, 3 do coroutine.yield() end
  frames.grab()
  print("parented emitter", lit(-40, -40), lit(20, 0))
  parent:setLoc(60, 40)
  for _ = 1, 6 do coroutine.yield() end
  frames.grab()
  print("parent moved", lit(80, 40), lit(-40, -40))
  KXVyl.exitGame()
end)
--[[expect]]
bounds	-101.4 48.6 -1.4 -98.6 51.4 1.4
small item	true	false
remapped bounds	-114.0 36.0 -14.0 -86.0 64.0 14.0
remapped item	true	true	false
moved system	true	false
parented emitter	true	false
parent moved	true	false
