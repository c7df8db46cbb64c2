--[[sanitizer: skip]]
--[[file: Data/fire.pex]]
<?xml version="1.0"?>
<particleEmitterConfig>
  <texture name="fire.png"/>
  <sourcePositionVariance x="20" y="10"/>
  <speed value="100"/>
  <speedVariance value="30"/>
  <particleLifeSpan value="2"/>
  <particleLifespanVariance value="0.5"/>
  <angle value="90"/>
  <angleVariance value="10"/>
  <gravity x="0" y="-50"/>
  <startColor red="1" green="0.5" blue="0.1" alpha="1"/>
  <finishColor red="1" green="0" blue="0" alpha="0"/>
  <startParticleSize value="32"/>
  <finishParticleSize value="8"/>
  <maxParticles value="100"/>
  <duration value="-1"/>
  <emitterType value="0"/>
  <blendFuncSource value="770"/>
  <blendFuncDestination value="1"/>
</particleEmitterConfig>
--[[file: Data/Scripts/main.lua]]
-- A fire from a particle-designer file: its settings feed a timed emitter and
-- a system; a seeded run repeats itself exactly.
RIRASim.openWindow("fire", 320, 240)

local plugin = RIRAParticlePexPlugin.load("Data/fire.pex")
print("texture", plugin:getTextureName())
print("emission", plugin:getEmission(), string.format("%.2f", plugin:getFrequency()))
print("lifespan", plugin:getLifespan())
print("rect", plugin:getRect())
print("blend", plugin:getBlendMode())
print("registers", plugin:getSize())
print("missing", select("#", RIRAParticlePexPlugin.load("Data/none.pex")))

local format = RIRAVertexFormat.new()
format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
format:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)
local vertices = RIRAVertexBuffer.new()
vertices:setFormat(format)
vertices:reserveVerts(4)
for _, p in ipairs({ { -0.5, -0.5 }, { 0.5, -0.5 }, { -0.5, 0.5 }, { 0.5, 0.5 } }) do
  vertices:writeFloat(p[1], p[2])
  vertices:writeColor32(1, 1, 1, 1)
end
vertices:bless()
local spark = RIRAMesh.new()
spark:setVertexBuffer(vertices)
spark:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)

local function burn(seed, steps)
  math.randomseed(seed)
  local state = RIRAParticleState.new()
  state:setTerm(plugin:getLifespan())
  state:setPlugin(plugin)
  local system = RIRAParticleSystem.new()
  system:setDeck(spark)
  system:reserveParticles(plugin:getMaxParticles(), plugin:getSize())
  system:reserveSprites(plugin:getMaxParticles())
  system:reserveStates(1)
  system:setState(1, state)
  system:setComputeBounds(true)
  local emitter = RIRAParticleTimedEmitter.new()
  emitter:setSystem(system)
  emitter:setRect(plugin:getRect())
  emitter:setFrequency(plugin:getFrequency())
  emitter:setEmission(plugin:getEmission())
  emitter:setAngle(0, 0)
  emitter:setMagnitude(1)
  system:start()
  emitter:start()
  for _ = 1, steps do coroutine.yield() end
  emitter:stop()
  system:stop()
  return string.format("%.2f %.2f %.2f %.2f", system:getBounds()), system:isIdle()
end

RIRACoroutine.new():run(function()
  local first, idle = burn(7, 30)
  local again = burn(7, 30)
  local other = burn(8, 30)
  print("burning", not idle)
  print("repeats", first == again)
  print("another seed differs", first ~= other)
  os.exit(0)
end)
--[[expect]]
texture	fire.png
emission	3	0.06
lifespan	1.5	2.5
rect	-20	-10	20	10
blend	770	1
registers	7
missing	0
burning	true
repeats	true
another seed differs	true
