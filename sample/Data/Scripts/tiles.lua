-- The tile scene: a map drawn from a PNG tile sheet through a grid, and a
-- critter that walks paths found across the map, around water and walls, to
-- random places; the cells of its path are marked on a grid drawn over the map.
-- tiles.onWalk, when the game sets it, is called with the length of each walk
-- as it starts, and tiles.onArrive each time the critter arrives.

local tiles = {}

-- Tile values: their cells on the sheet, 4 x 4 tiles of 16 pixels.
local GRASS, FLOWERS, SAND, WATER, STONE, BRIDGE, MARK, TREE = 1, 2, 3, 4, 5, 6, 7, 8
local WIDTH, HEIGHT, CELL = 40, 24, 24

-- The map: grass with flowers, a river with two bridges, a sandy road,
-- walls and trees, the same every run.
local function buildMap(grid)
	local random = 7
	local function roll(n)
		random = (random * 1103515245 + 12345) % 2147483648
		return random % n
	end
	for y = 1, HEIGHT do
		local row = {}
		for x = 1, WIDTH do
			local tile = roll(6) == 0 and FLOWERS or GRASS
			if roll(9) == 0 then tile = tile + RIRAGridSpace.TILE_X_FLIP end
			if x == 1 or y == 1 or x == WIDTH or y == HEIGHT then tile = TREE end
			row[x] = tile
		end
		grid:setRow(y, unpack(row))
	end
	for y = 2, HEIGHT - 1 do
		local x = 14 + math.floor(3 * math.sin(y / 3))
		grid:setTile(x, y, WATER)
		grid:setTile(x + 1, y, WATER)
		if y == 6 or y == 18 then
			grid:setTile(x, y, BRIDGE)
			grid:setTile(x + 1, y, BRIDGE)
		end
	end
	for x = 2, WIDTH - 1 do
		if grid:getTile(x, 12) == GRASS or grid:getTile(x, 12) == FLOWERS then grid:setTile(x, 12, SAND) end
	end
	for y = 4, 20 do
		if y ~= 12 then grid:setTile(28, y, STONE) end
	end
	for x = 29, 36 do grid:setTile(x, 4, STONE) end
	for i = 1, 25 do
		local x, y = 2 + roll(WIDTH - 2), 2 + roll(HEIGHT - 2)
		if grid:getTile(x, y) == GRASS then grid:setTile(x, y, TREE) end
	end
end

-- Walls, water and trees cannot be entered; sand is quicker than grass.
local function buildTerrain()
	local terrain = RIRAPathTerrainDeck.new()
	terrain:reserve(8, 1)
	for _, blocked in ipairs({ WATER, STONE, TREE }) do terrain:setMask(blocked, 0) end
	terrain:setTerrainVec(GRASS, 1)
	terrain:setTerrainVec(FLOWERS, 1)
	return terrain
end

function tiles.start(width, height)
	local viewport = RIRAViewport.new()
	viewport:setSize(width, height)
	viewport:setScale(width, height)
	local layer = RIRALayer.new()
	layer:setViewport(viewport)

	local sheet = RIRATexture.new()
	sheet:load("Data/Textures/tiles.png")
	sheet:setFilter(RIRATexture.GL_NEAREST)
	local deck = RIRATileDeck2D.new()
	deck:setTexture(sheet)
	deck:setSize(4, 4)

	local grid = RIRAGrid.new()
	grid:setSize(WIDTH, HEIGHT, CELL, CELL)
	buildMap(grid)
	local left, bottom = -WIDTH * CELL / 2, -HEIGHT * CELL / 2
	local map = RIRAProp.new()
	map:setDeck(deck)
	map:setGrid(grid)
	map:setLoc(left, bottom)
	layer:insertProp(map)

	local marks = RIRAGrid.new()
	marks:setSize(WIDTH, HEIGHT, CELL, CELL)
	local marked = RIRAProp.new()
	marked:setDeck(deck)
	marked:setGrid(marks)
	marked:setLoc(left, bottom)
	marked:setColor(1, 1, 1, 0.6)
	layer:insertProp(marked)

	local critter = RIRAGfxQuad2D.new()
	critter:setRect(-16, -16, 16, 16)
	critter:setTexture("Data/Textures/critter.png")
	local walker = RIRAProp.new()
	walker:setDeck(critter)
	layer:insertProp(walker)

	local finder = RIRAPathFinder.new()
	finder:setGraph(grid)
	finder:setTerrainDeck(buildTerrain())
	finder:reserveTerrainWeights(1)
	finder:setTerrainScale(1, 0, 1)
	finder:setFlags(RIRAGridPathGraph.NO_DIAGONALS)
	finder:setHeuristic(RIRAGridPathGraph.MANHATTAN_DISTANCE)

	local function cellCentre(address)
		local x, y = grid:cellAddrToCoord(address)
		local cx, cy = grid:getTileLoc(x, y)
		return left + cx, bottom + cy
	end

	local here = grid:getCellAddr(3, 12)
	walker:setLoc(cellCentre(here))
	RIRACoroutine.new():run(function()
		local seed = 1
		while true do
			seed = (seed * 75 + 74) % 65537
			local target = grid:getCellAddr(2 + seed % (WIDTH - 2), 2 + math.floor(seed / WIDTH) % (HEIGHT - 2))
			finder:init(here, target)
			-- A few expansions a frame: a long search spreads over frames.
			while finder:findPath(40) do coroutine.yield() end
			local steps = finder:getPathSize()
			local function mark(address, tile)
				local x, y = grid:cellAddrToCoord(address)
				marks:setTile(x, y, tile)
			end
			if steps > 0 and tiles.onWalk then tiles.onWalk(steps - 1) end
			for i = 1, steps do mark(finder:getPathEntry(i), MARK) end
			for i = 2, steps do
				local address = finder:getPathEntry(i)
				local x, y = cellCentre(address)
				RIRACoroutine.blockOnAction(walker:seekLoc(x, y, 0, 0.12, RIRAEaseType.LINEAR))
				mark(here, 0)
				here = address
			end
			mark(here, 0)
			if steps > 1 and tiles.onArrive then tiles.onArrive() end
			coroutine.yield()
		end
	end)
	return { layer }
end

return tiles
