--[[shell]]
convert -size 1x1 xc:'#ff0000' -size 1x1 xc:'#00ff00' -size 1x1 xc:'#0000ff' -size 1x1 xc:'#ffffff' \
  +append PNG32:four.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Tiles of a four-colour sheet on a grid: a prop draws the grid cell by
-- cell with flips and hidden cells, and a grid deck's brush lights its
-- block of cells, repeating the grid's tiles past its edge.
local frames = dofile("frames.lua")
local layer, width, height, cx, cy = frames.openCentredLayer()

local sheet = RIRATexture.new()
sheet:load("four.png")
sheet:setFilter(RIRATexture.GL_NEAREST)
local tiles = RIRATileDeck2D.new()
tiles:setTexture(sheet)
tiles:setSize(4, 1)

-- Cells 20 units wide from the window's centre rightwards, one row.
local grid = RIRAGrid.new()
grid:setSize(3, 1, 20, 20)
grid:setRow(1, 1, 2, 3)

local image, grab = frames.image, frames.grab

local names = { "red", "green", "blue", "white" }
-- The colour at window x, y (y down), as a name.
local function colourAt(x, y)
  local r, g, b = image:getRGBA(cx + x, cy - y)
  local key = (r > 0.5 and 1 or 0) + (g > 0.5 and 2 or 0) + (b > 0.5 and 4 or 0)
  return ({ [0] = "none", [1] = "red", [2] = "green", [4] = "blue", [7] = "white" })[key] or "mixed"
end

local function cells(n)
  grab()
  local out = {}
  for i = 1, n do out[i] = colourAt(i * 20 - 10, 10) end
  return table.concat(out, " ")
end

RIRACoroutine.new():run(function()
  local map = RIRAProp.new()
  map:setDeck(tiles)
  map:setGrid(grid)
  layer:insertProp(map)
  print("map", cells(4))
  grid:setTileFlags(2, 1, RIRAGridSpace.TILE_HIDE)
  grid:setTileValue(3, 1, 4)
  print("hidden and changed", cells(4))
  grid:toggleTileFlags(2, 1, RIRAGridSpace.TILE_HIDE)
  print("shown again", cells(4))
  layer:removeProp(map)

  -- A brush of four cells from the grid's second: the last two wrap to cells 1 and 2.
  grid:setRow(1, 1, 2, 3)
  local blocks = RIRAGridDeck2D.new()
  blocks:setGrid(grid)
  blocks:setDeck(tiles)
  blocks:reserveBrushes(1)
  blocks:setBrush(1, 2, 1, 4, 1)
  local block = RIRAProp.new()
  block:setDeck(blocks)
  layer:insertProp(block)
  print("brush", cells(5))
  print("bounds", block:getBounds())
  KXVyl.exitGame()
end)
--[[expect]]
map	red green blue none
hidden and changed	red none white none
shown again	red green white none
brush	green blue red green none
bounds	0	0	0	80	20	0
