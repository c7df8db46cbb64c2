--[[sanitizer: skip]]
--[[shell]]
convert -size 64x64 xc:white PNG32:sprite.png
--[[file: Data/Scripts/main.lua]]
-- The window draws the size asked for and the view size says so: at one unit
-- a pixel a 64-unit sprite covers 64 pixels of the window's picture.
RIRASim.openWindow("t", 800, 600)
local width, height = RIRAGfxDevice.getViewSize()
print("view", width, height)
local file = io.open("view", "w")
file:write(width .. "x" .. height)
file:close()

local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })
RIRAGfxDevice.setClearColor(0, 0, 0, 1)
local deck = RIRAGfxQuad2D.new()
deck:setRect(-32, -32, 32, 32)
deck:setTexture("sprite.png")
local sprite = RIRAProp.new()
sprite:setDeck(deck)
layer:insertProp(sprite)

RIRACoroutine.new():run(function()
  for _ = 1, 3 do coroutine.yield() end
  io.open("shown", "w"):close()
  while not io.open("grabbed") do coroutine.yield() end
  KXVyl.exitGame()
end)
--[[drive]]
while [ ! -e shown ]; do sleep 0.1; done
grab
picture=$(identify -format %wx%h "$RIRA_GRAB")
sprite=$(convert "$RIRA_GRAB" -trim -format '%wx%h%O' info:)
echo "picture $picture, view $(cat view), sprite $sprite"
test "$picture" = "$(cat view)"
test "$sprite" = 64x64+368+268
touch grabbed
--[[expect]]
view	800	600
