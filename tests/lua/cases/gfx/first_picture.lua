--[[sanitizer: skip]]
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Props draw quad meshes in the order of the render table, through the real
-- host: the colour at the window's centre is the last visible one.
local function quad(r, g, b)
  local format = RIRAVertexFormat.new()
  format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
  format:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)
  local vertices = RIRAVertexBuffer.new()
  vertices:setFormat(format)
  vertices:reserveVerts(4)
  for _, p in ipairs({ { -0.5, -0.5 }, { 0.5, -0.5 }, { -0.5, 0.5 }, { 0.5, 0.5 } }) do
    vertices:writeFloat(p[1], p[2])
    vertices:writeColor32(r, g, b, 1)
  end
  local mesh = RIRAMesh.new()
  mesh:setVertexBuffer(vertices)
  mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
  mesh:setShader(RIRAShaderMgr.getShader(RIRAShaderMgr.LINE_SHADER))
  local prop = RIRAProp.new()
  prop:setDeck(mesh)
  return prop
end

RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local red, green, blue, white = quad(1, 0, 0), quad(0, 1, 0), quad(0, 0, 1), quad(1, 1, 1)
local frames = dofile("frames.lua")
local image = frames.image
local steps = {
  { "nested", { red, { green, blue }, white } },
  { "top hidden", { red, { green, blue }, white }, function() white:setVisible(false) end },
  { "gap", { red, nil, blue } },
}
RIRACoroutine.new():run(function()
  for _, step in ipairs(steps) do
    if step[3] then step[3]() end
    RIRARenderMgr.setRenderTable(step[2])
    frames.grab()
    print(step[1], image:getRGBA(math.floor(width / 2), math.floor(height / 2)))
  end
  print("corner", image:getRGBA(2, 2))
  KXVyl.exitGame()
end)
--[[expect]]
nested	1	1	1	1
top hidden	0	0	1	1
gap	1	0	0	1
corner	0	0	0	1
