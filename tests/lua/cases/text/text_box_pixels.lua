--[[sanitizer: skip]]
--[[shell]]
convert -size 64x16 xc:none -fill white -draw 'rectangle 0,0 5,7' -draw 'rectangle 8,0 13,7' \
  -draw 'rectangle 16,0 21,7' -draw 'rectangle 24,0 29,7' PNG32:blocks.png
cat > blocks.fnt <<'FNT'
info face="Blocks" size=16
common lineHeight=12 base=10 scaleW=64 scaleH=16 pages=1
page id=0 file="blocks.png"
chars count=5
char id=65 x=0 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=66 x=8 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=86 x=16 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=67 x=24 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=8 page=0
kernings count=1
kerning first=65 second=86 amount=-3
FNT
# A bitmap page: red guides frame two cells on the baseline row 12; A is white, B green.
convert -size 40x20 xc:none -fill red \
  -draw 'point 0,12' -draw 'point 1,12' -draw 'point 10,12' -draw 'point 19,12' \
  -draw 'point 2,1' -draw 'point 2,18' -draw 'point 11,1' -draw 'point 11,18' \
  -fill white -draw 'rectangle 3,4 8,12' -fill lime -draw 'rectangle 12,6 15,12' PNG32:page.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Text boxes in a layer whose world units are the window's pixels from its
-- top-left corner: colour tags, kerning, alignment, an outline given a
-- negative thickness, reveal, highlights and pages, from a BMFont file and
-- from a bitmap page.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, -height)
viewport:setOffset(-1, 1)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })

local blocks = RIRAFont.new()
blocks:loadFromBMFont("blocks.fnt")
local blockStyle = RIRATextStyle.new()
blockStyle:setFont(blocks)
blockStyle:setSize(16)

local reader = RIRABitmapFontReader.new()
reader:loadPage("page.png", "AB", 12)
local cache = RIRAGlyphCache.new()
cache:setColorFormat(RIRAImage.COLOR_FMT_RGBA_8888)
local paged = RIRAFont.new()
paged:setReader(reader)
paged:setCache(cache)
local pageStyle = RIRATextStyle.new()
pageStyle:setFont(paged)
pageStyle:setSize(12)

local function box(text, left, top, right, bottom, style)
  local textBox = RIRATextBox.new()
  textBox:setStyle(style or blockStyle)
  textBox:setRect(left, top, right, bottom)
  textBox:setString(text)
  layer:insertProp(textBox)
  return textBox
end

box("A<c:f00>B</c>C", 10, 10, 100, 40)
box("AV", 10, 50, 100, 80)
box("AB", 10, 90, 100, 120)
box("A", 100, 10, 200, 40):setAlignment(RIRATextBox.CENTER_JUSTIFY)
box("A", 100, 50, 200, 80):setAlignment(RIRATextBox.RIGHT_JUSTIFY)
box("A", 220, 10, 300, 40):setOutline(-2, 0, 0, 1)
box("AB", 220, 50, 300, 80, pageStyle)
box("ABCABC", 10, 130, 200, 160):setReveal(2)
box("ABC", 100, 90, 200, 120):setHighlight(2, 1, 0, 1, 0)
local paging = box("AB\n<c:f00>CA", 220, 90, 300, 105)

local frames = dofile("frames.lua")
local image, grab = frames.image, frames.grab

local names = { [0] = "-", "r", "g", "rg", "b", "rb", "gb", "w" }
local function colors(points)
  local out = {}
  for i = 1, #points, 2 do
    local r, g, b = image:getRGBA(points[i], points[i + 1])
    local bits = (r > 0.5 and 1 or 0) + (g > 0.5 and 2 or 0) + (b > 0.5 and 4 or 0)
    out[#out + 1] = names[bits]
  end
  return table.concat(out, " ")
end

RIRACoroutine.new():run(function()
  grab()
  print("tags", colors({ 13, 16, 21, 16, 29, 16 }))
  print("kerning AV then AB", colors({ 22, 56, 22, 96 }))
  print("centre and right", colors({ 150, 16, 197, 56, 150, 56 }))
  print("outline", colors({ 223, 16, 218, 16, 219, 11, 228, 16 }))
  print("bitmap page", colors({ 223, 55, 228, 56, 232, 56 }))
  print("reveal", colors({ 13, 136, 21, 136, 29, 136 }))
  print("highlight", colors({ 103, 96, 111, 96, 119, 96 }))
  print("page one", paging:more(), colors({ 223, 96, 231, 96 }))
  paging:nextPage()
  grab()
  print("page two", paging:more(), colors({ 223, 96, 231, 96 }))
  KXVyl.exitGame()
end)
--[[expect]]
tags	w r w
kerning AV then AB	- w
centre and right	w w -
outline	w b b -
bitmap page	w g -
reveal	w w -
highlight	w g w
page one	true	w w
page two	false	r r
