-- A credits prop over a structured document in one bitmap font; the
-- credits Lua cases load this file too.

-- The material of credits props: batch vertices hold pixels relative to their
-- group of lines, and g_fOffsetY places the group.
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

-- The document starts loading at once; the prop lays it out once it has.
return function(fontFile, documentFile)
	local font = RIRAFont.new()
	font:loadFromBMFont(fontFile)
	local document = KXStructuredDocument.new()
	document:reserveFonts(1)
	document:setFont(1, font)
	document:loadAsync(documentFile)
	local roll = KXCreditsProp.new()
	roll:setMaterial(material())
	return roll, document
end
