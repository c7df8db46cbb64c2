-- The material of credits props: batch vertices hold pixels relative to their
-- group of lines, and g_fOffsetY places the group. The credits Lua cases load
-- this file too.
return function()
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
	return material
end
