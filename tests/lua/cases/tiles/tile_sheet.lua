--[[sanitizer: skip]]
--[[shell]]
# A 4 x 4 sheet of 8-pixel tiles: tile k (from 0, row by row from the top)
# has red (k mod 4) * 80 and green (k div 4) * 80.
rows=()
for y in 0 1 2 3; do
  tiles=()
  for x in 0 1 2 3; do tiles+=(-size 8x8 "xc:rgb($((x * 80)),$((y * 80)),200)"); done
  convert "${tiles[@]}" +append "row$y.png"
  rows+=("row$y.png")
done
convert "${rows[@]}" -append PNG32:sheet.png
convert -size 1x1 xc:'#ff0000' -size 2x1 xc:'#00ff00' -size 1x1 xc:'#0000ff' +append PNG32:stripes.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A tile deck over the sheet shows the tile an index picks, wraps indices
-- past the end and hides with the hide bit; a stretch patch scaled twice as
-- wide keeps its outer columns and stretches the middle one.
local frames = dofile("frames.lua")
local layer, width, height, cx, cy = frames.openCentredLayer()

local sheet = RIRATexture.new()
sheet:load("sheet.png")
sheet:setFilter(RIRATexture.GL_NEAREST)
local tiles = RIRATileDeck2D.new()
tiles:setTexture(sheet)
tiles:setSize(4, 4)
tiles:setRect(-40, -40, 40, 40)
local sprite = RIRAProp.new()
sprite:setDeck(tiles)
layer:insertProp(sprite)

local image, grab = frames.image, frames.grab

-- The tile under a window point as "column,row", or "none" on the black background.
local function tileAt(x, y)
  local r, g, b = image:getRGBA(cx + x, cy + y)
  if b < 0.5 then return "none" end
  return string.format("%d,%d", r * 255 / 80 + 0.5, g * 255 / 80 + 0.5)
end

local function colourAt(x)
  local r, g, b = image:getRGBA(cx + x, cy)
  return r > 0.5 and "red" or g > 0.5 and "green" or b > 0.5 and "blue" or "none"
end

RIRACoroutine.new():run(function()
  for _, index in ipairs({ 1, 6, 16, 17, 6 + RIRAGridSpace.TILE_HIDE }) do
    sprite:setIndex(index)
    grab()
    print("index", index % 0x10000000, index >= RIRAGridSpace.TILE_HIDE and "hidden" or "shown", tileAt(0, 0))
  end
  -- The sheet's y runs down the window: the top half of a tile is its top.
  sprite:setIndex(2)
  grab()
  print("tile 2 corners", tileAt(-35, -35), tileAt(35, 35))
  layer:removeProp(sprite)

  local stripes = RIRATexture.new()
  stripes:load("stripes.png")
  stripes:setFilter(RIRATexture.GL_NEAREST)
  local patch = RIRAStretchPatch2D.new()
  patch:setTexture(stripes)
  patch:setRect(-50, -10, 50, 10)
  patch:reserveRows(1)
  patch:setRow(1, 1, false)
  patch:reserveColumns(3)
  patch:setColumn(1, 0.25, false)
  patch:setColumn(2, 0.5, true)
  patch:setColumn(3, 0.25, false)
  local panel = RIRAProp.new()
  panel:setDeck(patch)
  layer:insertProp(panel)
  local xs = { -95, -80, -70, -45, 45, 70, 80, 95 }
  local function row()
    grab()
    local out = {}
    for i, x in ipairs(xs) do out[i] = colourAt(x) end
    return table.concat(out, " ")
  end
  print("patch at scale 1", row())
  panel:setScl(2, 1)
  print("patch at scale 2", row())
  KXVyl.exitGame()
end)
--[[expect]]
index	1	shown	0,0
index	6	shown	1,1
index	16	shown	3,3
index	17	shown	0,0
index	6	hidden	none
tile 2 corners	1,0	1,0
patch at scale 1	none none none red blue none none none
patch at scale 2	red red green green green green blue blue
