--[[sanitizer: skip]]
--[[shell]]
convert -size 64x64 xc:white PNG32:sprite.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- The window draws the size asked for and the view size says so: at one unit
-- a pixel a 64-unit sprite covers 64 pixels of the window's picture.
local frames = dofile("frames.lua")
local layer, width, height = frames.openCentredLayer(800, 600)
print("view", width, height)
local file = io.open("view", "w")
file:write(width .. "x" .. height)
file:close()

local deck = RIRAGfxQuad2D.new()
deck:setRect(-32, -32, 32, 32)
deck:setTexture("sprite.png")
local sprite = RIRAProp.new()
sprite:setDeck(deck)
layer:insertProp(sprite)

frames.holdForDriver()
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
