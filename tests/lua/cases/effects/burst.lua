--[[file: Data/Scripts/main.lua]]
-- A burst of white particles at (60, 40) lights the pixels around it, dies
-- after its lifetime and leaves the background; its prop then reports itself dead.
RIRASim.openWindow("burst", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })

-- Each particle's four vertices differ only in their corner index (a1.w);
-- positions are particle space (world over 300) relative to the emitter.
local shader = RIRAShader.new()
for i = 1, 5 do shader:setVertexAttribute(i, "a" .. (i - 1)) end
shader:reserveUniforms(2)
shader:declareUniform(1, "viewProj", RIRAShader.UNIFORM_VIEW_PROJ)
shader:declareUniform(2, "g_vParticleToWorld", RIRAShader.UNIFORM_VEC3)
shader:load([[
attribute vec4 a0; attribute vec4 a1; attribute vec4 a2; attribute vec4 a3; attribute vec4 a4;
uniform mat4 viewProj;
uniform vec3 g_vParticleToWorld;
varying vec4 colour;
void main() {
  float corner = a1.w;
  vec2 offset = vec2((corner == 1.0 || corner == 2.0) ? 0.5 : -0.5, corner >= 2.0 ? 0.5 : -0.5);
  vec3 world = (a0.xyz + g_vParticleToWorld) * 300.0 + vec3(offset * a1.x * 300.0, 0.0);
  gl_Position = viewProj * vec4(world, 1.0);
  colour = a3;
}
]], [[
varying vec4 colour;
void main() { gl_FragColor = colour; }
]])
local material = RIRAMaterial.new()
material:setShader(shader)

local function constant(value)
  local low, high = math.min(value, 0), math.max(value, 0)
  return { { { value, value, value, 1 }, { 0, 0, 0, 1 }, { 0, 0, 0, low }, { 0, 0, 0, high }, { 0, 0, 0, 0 } },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }
end

local D = KXParticleSystemData
local data = D.new()
data:setValue(D.EMITTER_DURATION, D.kDURATION_Burst)
data:setValue(D.RATE, constant(20))
data:setValue(D.LIFETIME, constant(0.5))
data:setValue(D.SIZE, constant(0.05))
data:setValue(D.Y_SCALE_FACTOR, constant(1))
for _, id in ipairs({ D.COLOR_R, D.COLOR_G, D.COLOR_B, D.ALPHA }) do data:setValue(id, constant(1)) end
data:setValue(D.MATERIAL, material)

local prop = KXParticleSystem.new()
prop:setLoc(60, 40, 0)
prop:initParticleSystem(data)
layer:insertProp(prop)
prop:start()

local image = RIRAImage.new()
local function grab()
  local done = false
  RIRARenderMgr.grabNextFrame(image, function() done = true end)
  while not done do coroutine.yield() end
end
-- Window pixels from world points: y grows upwards in the world, downwards in the image.
local function at(x, y)
  local r, g, b = image:getRGBA(math.floor(width / 2 + x), math.floor(height / 2 - y))
  return string.format("%.0f %.0f %.0f", r, g, b)
end

RIRACoroutine.new():run(function()
  for _ = 1, 3 do coroutine.yield() end
  grab()
  print("emitter", at(60, 40))
  print("far", at(-100, -80))
  print("dead", prop:isDead())
  local start = RIRASim.getDeviceTime()
  while not prop:isDead() and RIRASim.getDeviceTime() - start < 5 do coroutine.yield() end
  grab()
  print("after", at(60, 40))
  print("dead", prop:isDead())
  KXVyl.exitGame()
end)
--[[expect]]
emitter	1 1 1
far	0 0 0
dead	false
after	0 0 0
dead	true
