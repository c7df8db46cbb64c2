--[[sanitizer: skip]]
--[[shell]]
# Every glyph is a solid 6 x 8 block, 8 pixels apart, 2 pixels below the top of its 12-pixel line.
convert -size 32x16 xc:none -fill white -draw 'rectangle 0,0 5,7' PNG32:blocks.png
cat > blocks.fnt <<'FNT'
info face="Blocks" size=12
common lineHeight=12 base=10 scaleW=32 scaleH=16 pages=1
page id=0 file="blocks.png"
chars count=3
char id=65 x=0 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=66 x=0 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=8 page=0
FNT
# Three names on one line, four spaces between them, held in view below a title; then ten more lines.
cat > credits.json <<'JSON'
{"styles": [{"name": "title", "align": 1, "after": 1.0, "sizes": [[0, 12]]},
            {"name": "names", "align": 1, "sizes": [[0, 12]]}],
 "sections": [{"speed": 0.0, "blocks": [
   {"style": 0, "text": "AB"}, {"style": 1, "label": "    ", "names": ["AB", "BA", "AA"]},
   {"style": 0, "text": "A"}, {"style": 0, "text": "A"}, {"style": 0, "text": "A"}, {"style": 0, "text": "A"},
   {"style": 0, "text": "A"}, {"style": 0, "text": "A"}, {"style": 0, "text": "A"}, {"style": 0, "text": "A"},
   {"style": 0, "text": "A"}, {"style": 0, "text": "A"}]}]}
JSON
python3 "$RIRA_SOURCE_DIR/game/tests/gamedata_writer.py" sdc credits.json credits.sdc
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A search underlines the matched name of a line of names and stops where the
-- name ends: the label after it, four spaces here, stays clear.
RIRASim.openWindow("t", 320, 240)
local layer = RIRALayer.new()
RIRARenderMgr.setRenderTable({ layer })

-- Batch vertices are (x, y) pixels of their group, (u, v) and a colour; g_fOffsetY moves a group into place.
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
local material = RIRAMaterial.new()
material:setShader(shader)

local font = RIRAFont.new()
font:loadFromBMFont("blocks.fnt")
local document = KXStructuredDocument.new()
document:reserveFonts(1)
document:setFont(1, font)
document:loadAsync("credits.sdc")

local credits = KXCreditsProp.new()
credits:setMaterial(material)
layer:insertProp(credits)

local frames = dofile("frames.lua")
local grab = frames.grab

local names = { [0] = "-", "r", "g", "rg", "b", "rb", "gb", "w" }
local function colors(points)
	local out = {}
	for i = 1, #points, 2 do
		local r, g, b = frames.image:getRGBA(points[i], points[i + 1])
		out[#out + 1] = names[(r > 0.5 and 1 or 0) + (g > 0.5 and 2 or 0) + (b > 0.5 and 4 or 0)]
	end
	return table.concat(out, " ")
end

local function wait(n)
	for _ = 1, n do coroutine.yield() end
end

RIRACoroutine.new():run(function()
	coroutine.yield()
	local width, height = RIRAGfxDevice.getViewSize()
	local viewport = RIRAViewport.new()
	viewport:setSize(width, height)
	viewport:setScale(width, height)
	layer:setViewport(viewport)
	credits:setCreditsDocument(document)
	credits:start()
	local c = width / 2
	-- The line is 112 pixels wide about the centre: "BA" covers c - 8 to c + 8, the label after it c + 8 to c + 40.
	credits:setSearchPattern("ba")
	wait(2)
	grab()
	print("name", colors({ c - 7, 104, c + 5, 104 }))
	print("underline", colors({ c, 111, c + 12, 111, c + 30, 111, c - 30, 111 }))
	KXVyl.exitGame()
end)
--[[expect]]
name	w w
underline	r - - -
