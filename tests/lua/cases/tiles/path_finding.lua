--[[file: Data/Scripts/main.lua]]
-- Greedy path finding on small grids of each shape, around empty, hidden
-- and masked tiles, through costly terrain and onto tile values beyond the
-- terrain deck.
local function grid(width, height, shape, rows)
  local g = RIRAGrid.new()
  g:setSize(width, height)
  g:setShape(shape)
  for y = 1, height do
    local row = {}
    for x = 1, width do row[x] = rows and rows[y][x] or 1 end
    g:setRow(y, unpack(row))
  end
  return g
end

local function find(g, start, target, setup)
  local finder = RIRAPathFinder.new()
  finder:setGraph(g)
  finder:setHeuristic(RIRAGridPathGraph.MANHATTAN_DISTANCE)
  if setup then setup(finder) end
  finder:init(start, target)
  local steps = 0
  while finder:findPath(1) do steps = steps + 1 end
  local path = {}
  for i = 1, finder:getPathSize() do path[i] = finder:getPathEntry(i) end
  return table.concat(path, " "), steps
end

local function noDiagonals(finder) finder:setFlags(RIRAGridPathGraph.NO_DIAGONALS) end

print("line", find(grid(4, 1, RIRAGrid.RECT_SHAPE), 1, 4, noDiagonals))
print("start is target", find(grid(4, 1, RIRAGrid.RECT_SHAPE), 2, 2))
local walled = { { 1, 1, 1 }, { 1, 0, 1 }, { 1, 1, 1 } }
print("around an empty cell", find(grid(3, 3, RIRAGrid.RECT_SHAPE, walled), 1, 9))
walled[2][2] = 1 + RIRAGridSpace.TILE_HIDE
print("around a hidden cell", find(grid(3, 3, RIRAGrid.RECT_SHAPE, walled), 1, 9))
print("walled in", find(grid(3, 1, RIRAGrid.RECT_SHAPE, { { 1, 0, 1 } }), 1, 3))

print("diamond without diagonals", find(grid(3, 4, RIRAGrid.DIAMOND_SHAPE), 1, 7, noDiagonals))
print("diamond", find(grid(3, 4, RIRAGrid.DIAMOND_SHAPE), 1, 7))
print("hex ignores the flags", find(grid(3, 5, RIRAGrid.HEX_SHAPE), 1, 13, noDiagonals))
print("oblique", find(grid(3, 3, RIRAGrid.OBLIQUE_SHAPE), 1, 9, noDiagonals))
print("unknown shape", find(grid(3, 1, 7), 1, 3))

-- Tile 3 is swamp: the walk around it scores lower than wading through.
local swampy = { { 1, 3, 1 }, { 1, 1, 1 } }
local terrain = RIRAPathTerrainDeck.new()
terrain:reserve(3, 1)
terrain:setTerrainVec(3, 10)
local function withTerrain(finder)
  noDiagonals(finder)
  finder:setTerrainDeck(terrain)
  finder:reserveTerrainWeights(1)
  finder:setTerrainScale(1, 0, 1)
end
print("dry", find(grid(3, 2, RIRAGrid.RECT_SHAPE, swampy), 1, 3, noDiagonals))
print("swamp", find(grid(3, 2, RIRAGrid.RECT_SHAPE, swampy), 1, 3, withTerrain))
terrain:setTerrainVec(3, 0)
terrain:setMask(3, 0)
print("masked out", find(grid(3, 2, RIRAGrid.RECT_SHAPE, swampy), 1, 3, withTerrain))
print("beyond the deck", find(grid(3, 1, RIRAGrid.RECT_SHAPE, { { 0, 9, 9 } }), 1, 3, withTerrain))
print("terrain deck", terrain:getMask(3), terrain:getMask(1), terrain:getMask(4), terrain:getTerrainVec(4))
terrain:reserve(3, 2)
terrain:setTerrainVec(2, 5, 7)
terrain:setTerrainVec(4, 1, 1)
print("vectors", table.concat({ terrain:getTerrainVec(2) }, " "), table.concat({ terrain:getTerrainVec(1) }, " "))
--[[expect]]
line	1 2 3 4	3
start is target	2	0
around an empty cell	1 4 8 9	3
around a hidden cell	1 4 8 9	3
walled in		0
diamond without diagonals	1 4 7	2
diamond	1 7	1
hex ignores the flags	1 7 13	2
oblique	1 5 9	2
unknown shape		0
dry	1 2 3	2
swamp	1 4 5 6 3	4
masked out	1 4 5 6 3	4
beyond the deck	1 2 3	2
terrain deck	0	4294967295	nil
vectors	5 7	0 0
