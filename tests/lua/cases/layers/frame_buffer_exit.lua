--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A game that ends with os.exit right after a sprite was drawn into a frame
-- buffer shuts the engine down cleanly: the device lets go of the frame
-- buffer after the vertex formats it last drew with are gone.
RIRASim.openWindow("t", 320, 240)
local frames = dofile("frames.lua")
local buffer = RIRAFrameBuffer.new()
buffer:init(64, 64)
local viewport = RIRAViewport.new()
viewport:setSize(64, 64)
viewport:setScale(64, 64)
local deck = RIRAGfxQuad2D.new()
deck:setRect(-16, -16, 16, 16)
deck:setTexture("white.png")
local sprite = RIRAProp.new()
sprite:setDeck(deck)
local layer = RIRALayer.new()
layer:setViewport(viewport)
layer:setFrameBuffer(buffer)
layer:insertProp(sprite)
RIRARenderMgr.setRenderTable({ layer })

RIRACoroutine.new():run(function()
  frames.grab()
  print("drawn")
  os.exit(0)
end)
--[[expect]]
drawn
