-- The sample game. It grows with the engine: each subsystem adds to it.
-- Today: the environment, a window, the keyboard and mouse, coloured meshes
-- drawn by props (the yellow one sliding to and fro with seekLoc), and a
-- coroutine that keeps time, and sounds (sounds.lua). Escape (or Alt+F4) ends the game.

print("Quillmoor sample")
print(string.format("  running on %s %s as %s", tostring(RIRAEnvironment.osBrand),
	tostring(RIRAEnvironment.osVersion), tostring(RIRAEnvironment.hostName)))
print("  installed in " .. tostring(RIRAEnvironment.appInstallDirectory))
print("  sha1('quillmoor') = " .. crypto.digest("sha1", "quillmoor"))

KXVyl.enableConstraintAspectRatio(133, 178)
RIRASim.openWindow("Quillmoor", 1280, 720)
print(string.format("  window %d x %d", RIRAEnvironment.horizontalResolution, RIRAEnvironment.verticalResolution))

-- A shader that places each mesh by its prop's transform.
local placed = RIRAShader.new()
placed:setVertexAttribute(1, "position")
placed:setVertexAttribute(2, "color")
placed:reserveUniforms(1)
placed:declareUniform(1, "transform", RIRAShader.UNIFORM_WORLD_VIEW_PROJ)
placed:load([[
attribute vec4 position; attribute vec4 color; uniform mat4 transform; varying vec4 tint;
void main () { gl_Position = position * transform; tint = color; }]],
	[[varying vec4 tint; void main () { gl_FragColor = tint; }]])

-- A square mesh of half-size s in one colour, drawn by a prop placed at x, y.
local function square(s, r, g, b, x, y)
	local format = RIRAVertexFormat.new()
	format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
	format:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)
	local vertices = RIRAVertexBuffer.new()
	vertices:setFormat(format)
	vertices:reserveVerts(4)
	for _, p in ipairs({ { -s, -s }, { s, -s }, { -s, s }, { s, s } }) do
		vertices:writeFloat(p[1], p[2])
		vertices:writeColor32(r, g, b, 1)
	end
	vertices:bless()
	local mesh = RIRAMesh.new()
	mesh:setVertexBuffer(vertices)
	mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
	mesh:setShader(placed)
	local prop = RIRAProp.new()
	prop:setDeck(mesh)
	prop:setLoc(x, y)
	return prop
end

RIRAGfxDevice.setClearColor(0.1, 0.1, 0.15, 1)
local slider = square(0.15, 1, 0.9, 0.2, -0.6, -0.5)
RIRARenderMgr.setRenderTable({
	square(0.2, 0.9, 0.2, 0.2, -0.5, 0.3),
	square(0.2, 0.2, 0.8, 0.3, 0, 0.3),
	square(0.2, 0.3, 0.4, 1, 0.5, 0.3),
	slider,
})
local sounds = dofile("Data/Scripts/sounds.lua")
sounds.start(slider)
RIRACoroutine.new():run(function()
	local target = 0.6
	while true do
		local seek = slider:seekLoc(target, -0.5, 0, 2, RIRAEaseType.SMOOTH)
		while seek:isBusy() do coroutine.yield() end
		target = -target
	end
end)

local device = RIRAInputMgr.device

device.keyboard:setCallback(function(key, down)
	if not down then return end
	sounds.onKey(key)
	if key == 27 then
		print("Escape: goodbye")
		KXVyl.exitGame()
	end
	local name = key < 256 and string.format("%q", string.char(key)) or tostring(key)
	print("  key " .. name)
end)

device.mouseLeft:setCallback(function(down)
	if down then print(string.format("  click at %d, %d", device.pointer:getLoc())) end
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
