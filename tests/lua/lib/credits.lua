-- Credits for the Lua cases: a credits prop showing "credits.sdc" in the
-- "blocks.fnt" font. A case takes this file and frames.lua with `lib:`
-- sections and loads it with dofile.
local frames = dofile("frames.lua")
local credits = { grab = frames.grab }

local names = { [0] = "-", "r", "g", "rg", "b", "rb", "gb", "w" }

-- The colours of the last grabbed frame at (x, y) pairs, a letter each
-- ("w" white, "-" black, "r", "g", "b" and their mixes), space separated.
function credits.colors(points)
	local out = {}
	for i = 1, #points, 2 do
		local r, g, b = frames.image:getRGBA(points[i], points[i + 1])
		out[#out + 1] = names[(r > 0.5 and 1 or 0) + (g > 0.5 and 2 or 0) + (b > 0.5 and 4 or 0)]
	end
	return table.concat(out, " ")
end

function credits.wait(n)
	for _ = 1, n do coroutine.yield() end
end

-- Batch vertices are (x, y) pixels of their group, (u, v) and a colour; g_fOffsetY moves a group into place.
local function material()
	local shader = RIRAShader.new()
	shader:setVertexAttribute(1, "position")
	shader:setVertexAttribute(2, "uv")
	shader:setVertexAttribute(3, "color")
	shader:reserveUniforms(2)
	shader:declareUniform(1, "transform", RIRAShader.UNIFORM_WORLD_VIEW_PROJ)
	shader:declareUniform(2, "g_fOffsetY", RIRAShader.UNIFORM_FLOAT)
	shader:load([[
attribute vec4 position; attribute vec2 uv; attribute vec4 color;
uniform mat4 transform; uniform float g_fOffsetY;
varying vec2 texel; varying vec4 tint;
void main () { gl_Position = vec4(position.x, position.y + g_fOffsetY, 0.0, 1.0) * transform; texel = uv; tint = color; }]],
		[[uniform sampler2D page; varying vec2 texel; varying vec4 tint;
void main () { gl_FragColor = texture2D(page, texel) * tint; }]])
	local result = RIRAMaterial.new()
	result:setShader(shader)
	return result
end

-- Opens a window and, from a coroutine, calls check(prop, centre) once the
-- credits run: the window's buffer takes its size with the first frame, and
-- the credits are laid out for that size, in its pixels, which are the
-- grabbed picture's. The game ends when check returns.
function credits.run(check)
	RIRASim.openWindow("t", 320, 240)
	local layer = RIRALayer.new()
	RIRARenderMgr.setRenderTable({ layer })
	local font = RIRAFont.new()
	font:loadFromBMFont("blocks.fnt")
	local document = KXStructuredDocument.new()
	document:reserveFonts(1)
	document:setFont(1, font)
	document:loadAsync("credits.sdc")
	local prop = KXCreditsProp.new()
	prop:setMaterial(material())
	layer:insertProp(prop)

	RIRACoroutine.new():run(function()
		coroutine.yield()
		local width, height = RIRAGfxDevice.getViewSize()
		local viewport = RIRAViewport.new()
		viewport:setSize(width, height)
		viewport:setScale(width, height)
		layer:setViewport(viewport)
		prop:setCreditsDocument(document)
		prop:start()
		check(prop, width / 2)
		KXVyl.exitGame()
	end)
end

return credits
