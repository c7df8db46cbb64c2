--[[sanitizer: skip]]
--[[shell]]
convert -size 64x64 xc:'#ff0000' PNG32:red.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- The memory report counts the bytes of the textures on the graphics card:
-- a drawn 64x64 RGBA texture adds 64 * 64 * 4, and releasing it takes them away.
local frames = dofile("frames.lua")
local layer = frames.openCentredLayer()
local texture = RIRATexture.new()
texture:load("red.png")
local deck = RIRAGfxQuad2D.new()
deck:setRect(-32, -32, 32, 32)
deck:setTexture(texture)
local sprite = RIRAProp.new()
sprite:setDeck(deck)

local function report(name, before)
  local usage = RIRASim.getMemoryUsage()
  print(name, usage.texture - before, usage.total == usage.lua + usage.texture)
end

RIRACoroutine.new():run(function()
  frames.grab()
  local before = RIRASim.getMemoryUsage().texture
  layer:insertProp(sprite)
  frames.grab()
  report("drawn", before)
  print("in kilobytes", RIRASim.getMemoryUsage("K").texture - before / 1024)
  layer:removeProp(sprite)
  texture:release()
  report("released", before)
  KXVyl.exitGame()
end)
--[[expect]]
drawn	16384	true
in kilobytes	16
released	0	true
