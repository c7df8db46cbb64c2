-- Rendered frames for the Lua cases: a case takes this file with a
-- `lib: frames.lua` section and loads it with dofile.
local frames = { image = RIRAImage.new() }

-- From a coroutine: waits until the next frame is rendered; `frames.image`
-- then holds its picture. Every call lets the simulation update at least once.
function frames.grab()
  local done = false
  RIRARenderMgr.grabNextFrame(frames.image, function() done = true end)
  while not done do coroutine.yield() end
  return frames.image
end

-- Opens a 320 x 240 window rendering one layer on a black background, one
-- unit a pixel with the origin at the window's centre; answers the layer,
-- the window's size and its centre pixel. Other window sizes may be asked for.
function frames.openCentredLayer(width, height)
  RIRASim.openWindow("t", width or 320, height or 240)
  local width, height = RIRAGfxDevice.getViewSize()
  local viewport = RIRAViewport.new()
  viewport:setSize(width, height)
  viewport:setScale(width, height)
  local layer = RIRALayer.new()
  layer:setViewport(viewport)
  RIRARenderMgr.setRenderTable({ layer })
  RIRAGfxDevice.setClearColor(0, 0, 0, 1)
  return layer, width, height, math.floor(width / 2), math.floor(height / 2)
end

-- For cases whose drive section grabs the window: once a few frames have
-- shown, tells it so (the file "shown"), waits for its "grabbed" and ends the game.
function frames.holdForDriver()
  RIRACoroutine.new():run(function()
    for _ = 1, 3 do coroutine.yield() end
    io.open("shown", "w"):close()
    while not io.open("grabbed") do coroutine.yield() end
    KXVyl.exitGame()
  end)
end

-- A prop drawing a quad mesh from -size to size in clip space (1: the whole
-- window): in one colour { r, g, b } when one is given, else textured by
-- whatever texture the prop is given.
function frames.quad(size, color)
  local format = RIRAVertexFormat.new()
  format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
  if not color then format:declareUV(2, RIRAVertexFormat.GL_FLOAT, 2) end
  format:declareColor(color and 2 or 3, RIRAVertexFormat.GL_UNSIGNED_BYTE)
  local vertices = RIRAVertexBuffer.new()
  vertices:setFormat(format)
  vertices:reserveVerts(4)
  local r, g, b = unpack(color or { 1, 1, 1 })
  for _, p in ipairs({ { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } }) do
    vertices:writeFloat(p[1] * size, p[2] * size)
    if not color then vertices:writeFloat((p[1] + 1) / 2, (p[2] + 1) / 2) end
    vertices:writeColor32(r, g, b, 1)
  end
  -- Its bounds let a layer's partition find the prop.
  vertices:bless()
  local mesh = RIRAMesh.new()
  mesh:setVertexBuffer(vertices)
  mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
  local shader = color and RIRAShaderMgr.LINE_SHADER or RIRAShaderMgr.DECK2D_TEX_ONLY_SHADER
  mesh:setShader(RIRAShaderMgr.getShader(shader))
  local prop = RIRAProp.new()
  prop:setDeck(mesh)
  return prop
end

function frames.texturedQuad()
  return frames.quad(1)
end

-- Opens a 320 x 240 window that draws only a textured quad over all of it;
-- answers the quad's prop.
function frames.openTexturedWindow()
  RIRASim.openWindow("t", 320, 240)
  local prop = frames.texturedQuad()
  RIRARenderMgr.setRenderTable({ prop })
  return prop
end

-- From a coroutine: the colour at the centre of the next frame, "r g b" in 0..255.
function frames.centreColor()
  local width, height = RIRAGfxDevice.getViewSize()
  local r, g, b = frames.grab():getRGBA(math.floor(width / 2), math.floor(height / 2))
  return string.format("%d %d %d", r * 255, g * 255, b * 255)
end

return frames
