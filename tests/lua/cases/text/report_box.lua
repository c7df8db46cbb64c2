--[[shell]]
convert -size 8x8 xc:white PNG32:block.png
{
  echo 'info face="All" size=12'
  echo 'common lineHeight=12 base=10 pages=1'
  echo 'page id=0 file="block.png"'
  for code in $(seq 33 126); do
    echo "char id=$code x=0 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0"
  done
  echo 'char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=8 page=0'
} > all.fnt
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A report box draws its memory row in the window's top-left corner in
-- screen pixels, whatever the layer's scale, and a sprite drawn after it in
-- the same layer stays where the layer's view puts it.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width / 2, -height / 2)
viewport:setOffset(-1, 1)
local layer = RIRALayer.new()
layer:setViewport(viewport)
layer:setSortMode(RIRALayer.SORT_PRIORITY_ASCENDING)
RIRARenderMgr.setRenderTable({ layer })

local font = RIRAFont.new()
font:loadFromBMFont("all.fnt")
local report = RIRAProfileReportBox.new()
report:setRect(0, 0, 300, 8)
report:setRowColor(0, 0, 1, 1)
print("no font", report:getFontSize(), report:getFont())
report:setFont(font)
report:setPriority(1)
report:setBackgroundColor(1, 0, 0)
print("background", report:getBackgroundColor())
layer:insertProp(report)

local deck = RIRAGfxQuad2D.new()
deck:setRect(0, 0, 10, 10)
deck:setTexture("block.png")
local sprite = RIRAProp.new()
sprite:setDeck(deck)
sprite:setColor(1, 0, 0, 1)
sprite:setLoc(50, 50)
sprite:setPriority(2)
layer:insertProp(sprite)

local frames = dofile("frames.lua")
local image = frames.image
local function rgb(x, y)
  local r, g, b = image:getRGBA(x, y)
  return string.format("%.1f %.1f %.1f", r, g, b)
end

RIRACoroutine.new():run(function()
  frames.grab()
  print("first glyph", rgb(3, 6))
  print("row", rgb(100, 13))
  print("below the row", rgb(3, 20))
  print("sprite", rgb(110, 110), rgb(95, 110), rgb(55, 55))
  print("size used", report:getFontSize())
  KXVyl.exitGame()
end)
--[[expect]]
no font	0
background	1	0	0	1
first glyph	1.0 1.0 1.0
row	0.0 0.0 0.5
below the row	0.0 0.0 0.0
sprite	1.0 0.0 0.0	0.0 0.0 0.0	0.0 0.0 0.0
size used	12
