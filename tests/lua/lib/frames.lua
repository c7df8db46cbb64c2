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

-- A prop drawing a quad mesh over the whole window (clip space), textured by
-- whatever texture the prop is given.
function frames.texturedQuad()
  local format = RIRAVertexFormat.new()
  format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
  format:declareUV(2, RIRAVertexFormat.GL_FLOAT, 2)
  format:declareColor(3, RIRAVertexFormat.GL_UNSIGNED_BYTE)
  local vertices = RIRAVertexBuffer.new()
  vertices:setFormat(format)
  vertices:reserveVerts(4)
  for _, p in ipairs({ { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } }) do
    vertices:writeFloat(p[1], p[2])
    vertices:writeFloat((p[1] + 1) / 2, (p[2] + 1) / 2)
    vertices:writeColor32(1, 1, 1, 1)
  end
  local mesh = RIRAMesh.new()
  mesh:setVertexBuffer(vertices)
  mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
  mesh:setShader(RIRAShaderMgr.getShader(RIRAShaderMgr.DECK2D_TEX_ONLY_SHADER))
  local prop = RIRAProp.new()
  prop:setDeck(mesh)
  return prop
end

return frames
