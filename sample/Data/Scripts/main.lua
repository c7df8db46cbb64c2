-- The sample game. It grows with the engine: each subsystem adds to it.
-- Today: the environment, a window, the keyboard and mouse, a field of
-- sprites from a PNG on a layer with a camera (sorted so that lower ones
-- stand in front, some wandering, the camera swaying), a fountain of sparks
-- drifting over them (sparks.lua), and a coroutine that keeps time, sounds
-- (sounds.lua, the hum following the sparks) and text (text.lua) with the
-- dialogue below the field. Click a sprite to have it named, with a burst of
-- sparks and a chime. Tab shows the next scene: a tile map with a
-- critter walking the paths it finds, chiming when it arrives (tiles.lua), then
-- scrolling credits (credits.lua);
-- QUILLMOOR_SAMPLE_SCENE=tiles or credits starts there. Escape (or Alt+F4)
-- ends the game.

print("Quillmoor sample")
print(string.format("  running on %s %s as %s", tostring(RIRAEnvironment.osBrand),
	tostring(RIRAEnvironment.osVersion), tostring(RIRAEnvironment.hostName)))
print("  installed in " .. tostring(RIRAEnvironment.appInstallDirectory))
print("  sha1('quillmoor') = " .. crypto.digest("sha1", "quillmoor"))

KXVyl.enableConstraintAspectRatio(133, 178)
RIRASim.openWindow("Quillmoor", 1280, 720)
print(string.format("  window %d x %d", RIRAEnvironment.horizontalResolution, RIRAEnvironment.verticalResolution))

-- The sprite field: one unit per pixel, y up, the origin at the centre.
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local camera = RIRACamera.new()
camera:setOrtho(true)
camera:setLoc(0, 0, 100)
local field = RIRALayer.new()
field:setViewport(viewport)
field:setCamera(camera)
field:setSortMode(RIRALayer.SORT_Y_DESCENDING)

local critter = RIRAGfxQuad2D.new()
critter:setRect(-32, -32, 32, 32)
critter:setTexture("Data/Textures/critter.png")

local critters, names = {}, {}
local colours = { { 1, 0.6, 0.5 }, { 0.6, 0.9, 0.6 }, { 0.6, 0.7, 1 }, { 1, 0.9, 0.5 } }
for row = 0, 3 do
	for column = 0, 7 do
		local prop = RIRAProp.new()
		prop:setDeck(critter)
		local colour = colours[(row + column) % #colours + 1]
		prop:setColor(colour[1], colour[2], colour[3], 1)
		prop:setLoc(-420 + column * 120 + row * 30, -130 + row * 62)
		field:insertProp(prop)
		critters[#critters + 1] = prop
		names[prop] = string.format("critter %d of row %d", column + 1, row + 1)
	end
end

-- Every fifth critter wanders up and down through the others, which the sort
-- shows by drawing it in front of or behind its neighbours.
for i = 3, #critters, 5 do
	local prop = critters[i]
	RIRACoroutine.new():run(function()
		local x, y = prop:getLoc()
		while true do
			RIRACoroutine.blockOnAction(prop:seekLoc(x, y + 120, 0, 2 + i % 3, RIRAEaseType.SMOOTH))
			RIRACoroutine.blockOnAction(prop:seekLoc(x, y, 0, 2 + i % 3, RIRAEaseType.SMOOTH))
		end
	end)
end

RIRACoroutine.new():run(function()
	while true do
		RIRACoroutine.blockOnAction(camera:seekLoc(60, 20, 100, 4, RIRAEaseType.SMOOTH))
		RIRACoroutine.blockOnAction(camera:seekLoc(-60, -20, 100, 4, RIRAEaseType.SMOOTH))
	end
end)

RIRAGfxDevice.setClearColor(0.1, 0.1, 0.15, 1)
-- The text layer measures the window itself, in its pixels.
local words = dofile("Data/Scripts/text.lua").start(RIRAEnvironment.horizontalResolution,
	RIRAEnvironment.verticalResolution)
-- The sparks fly on a layer of their own that sees through the field's camera.
local sparkLayer = RIRALayer.new()
sparkLayer:setViewport(viewport)
sparkLayer:setCamera(camera)
local sparks = dofile("Data/Scripts/sparks.lua")
local wisp = sparks.start(sparkLayer, 0, 110, 400)
local tiles = dofile("Data/Scripts/tiles.lua")
local scenes = { { field, sparkLayer, words }, tiles.start(width, height),
	dofile("Data/Scripts/credits.lua").start() }
local scene = ({ tiles = 2, credits = 3 })[os.getenv("QUILLMOOR_SAMPLE_SCENE") or ""] or 1
RIRARenderMgr.setRenderTable(scenes[scene])
local sounds = dofile("Data/Scripts/sounds.lua")
sounds.start(wisp, height / 2)
-- The tile scene speaks only while it shows.
function tiles.onWalk(cells)
	if scene == 2 then print(string.format("  the critter walks %d cells", cells)) end
end
function tiles.onArrive()
	if scene == 2 then sounds.chime() end
end
local device = RIRAInputMgr.device

device.keyboard:setCallback(function(key, down)
	if not down then return end
	sounds.onKey(key)
	if scenes[scene].onKey then scenes[scene].onKey(key) end
	if key == 27 then
		print("Escape: goodbye")
		KXVyl.exitGame()
	end
	if key == 9 then
		scene = scene % #scenes + 1
		RIRARenderMgr.setRenderTable(scenes[scene])
		if scenes[scene].onEnter then scenes[scene].onEnter() end
		print("  scene " .. scene)
	end
	local name = key < 256 and string.format("%q", string.char(key)) or tostring(key)
	print("  key " .. name)
end)

device.mouseLeft:setCallback(function(down)
	if not down then return end
	local x, y = device.pointer:getLoc()
	local wx, wy = field:wndToWorld(x, y)
	local picked = field:getPartition():propForPoint(wx, wy, 0, RIRALayer.SORT_Y_DESCENDING)
	print(string.format("  click at %d, %d: %s", x, y, picked and names[picked] or "nobody"))
	if scene == 1 then
		sparks.burst(wx, wy)
		sounds.chime()
	end
end)

device.mouseScrollUp:setCallback(function(down)
	if down then print("  wheel up") end
end)

device.mouseScrollDown:setCallback(function(down)
	if down then print("  wheel down") end
end)

-- One line every five seconds of simulated time, from a coroutine that yields each step.
-- Where nobody can press a key (run.sh without a display), the game ends by itself.
local playFor = tonumber(os.getenv("QUILLMOOR_SAMPLE_SECONDS"))
local clock = RIRACoroutine.new()
clock:run(function()
	local elapsed, reported = 0, 0
	while true do
		elapsed = elapsed + coroutine.yield()
		if elapsed - reported >= 5 then
			reported = elapsed
			print(string.format("  %d seconds of play", elapsed))
		end
		if playFor and elapsed >= playFor then
			print("Time is up: goodbye")
			KXVyl.exitGame()
		end
	end
end)
