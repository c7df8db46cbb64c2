--[[shell]]
convert -size 64x20 xc:none -fill red \
  -draw 'point 0,10' -draw 'point 1,10' -draw 'point 9,10' -draw 'point 17,10' \
  -draw 'point 2,2' -draw 'point 2,15' -draw 'point 10,4' -draw 'point 10,18' \
  -fill blue -draw 'rectangle 3,5 5,10' PNG32:page.png
convert -size 16x16 xc:white sheet0.png
convert -size 16x16 xc:black sheet1.png
printf 'info face="Sheet" size=12\ncommon lineHeight=14 base=10 pages=2\npage id=0 file="sheet0.png"\npage id=1 file="sheet1.png"\nchar id=65 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=5 page=1\n' > sheet.fnt
--[[file: Data/Scripts/main.lua]]
-- A font fed by a bitmap page renders into its dynamic cache; a font read
-- from a description file takes the textures a script gives it and leaves
-- them to the script.
local reader = RIRABitmapFontReader.new()
reader:loadPage("page.png", "AB", 8, 144)
local cache = RIRAGlyphCache.new()
cache:setColorFormat(RIRAImage.COLOR_FMT_RGBA_8888)
local font = RIRAFont.new()
font:setReader(reader)
font:setCache(cache)
font:preloadGlyphs("ABA", 8, 144)
print("default size", font:getDefaultSize())
local image = font:getImage()
print("pages", image:getSize())
print("ink", string.format("%08x %08x", image:getColor32(0, 0), image:getColor32(3, 0)))
font:setImage(RIRAImage.new())
print("still dynamic", font:getImage() ~= nil)

font:load("missing.fnt")
print("no file", font:getFilename())
font:load("sheet.fnt")
print("file", font:getFilename():match("[^/]*$"))

local sheets = { RIRATexture.new(), RIRATexture.new() }
sheets[1]:load("sheet0.png")
sheets[2]:load("sheet1.png")
local static = RIRAFont.new()
static:loadFromBMFont("sheet.fnt", sheets)
print("static", static:getDefaultSize(), static:getImage())
static = nil
collectgarbage()
collectgarbage()
print("kept", sheets[1]:getSize())
--[[expect]]
default size	16
pages	1024	8
ink	ffff0000 00000000
still dynamic	true
no file	
file	sheet.fnt
static	12
kept	16	16
