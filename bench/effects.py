#!/usr/bin/env python3
"""Particle effects: 100 particle props (the effects library's KXParticleSystem)
in an 800 x 600 window with N particles on screen in all, for N = 10,000,
20,000 and 40,000, then the same with 100 of the engine's own scripted
RIRAParticleSystem props fed by emitters, each beside the same scene written
for LOVE 11 (the Debian package `love`) with 100 of its ParticleSystem objects
and the floor program (bench/floor), one after the other for each count. All
three place their systems from one file, send 8 x 8 particles at 45 pixels a
second in every direction of the window's plane for 2 seconds, fade them from
(1, 0.8, 0.2, 1) to (1, 0.2, 0.2, 0) and add them up; at every count a still
frame and a fading one of each are compared before timing, and the live
particles are printed (see side_by_side.py); the peer is timed twice, with its
default heap and with the engine's heap settings. Each game reports frames per
second and the process's and its main thread's CPU milliseconds per frame; the
table ends with the main thread's cost ratios.

The engine's systems are fed by emitters surged every step with the particles
the step's time owes, not by their own timer: a timed emitter fires at most
once a step, so its interval would round up to whole steps and keep fewer
particles alive than the peer's continuous emission.

Our host paces frames at about 66 per second at most; LOVE and the floor run
with vsync off and no cap. Where all stay under the cap the CPU time per frame
is the fair figure; once frames are slower than the cap, frames per second
compare directly.

usage: bench/effects.py [build folder] [seconds] [counts...]
Run it under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench/effects.py
"""
import os
import random
import subprocess

import side_by_side

SYSTEMS = 100
LIFETIME = 2.0

# Both engine scenes: a window one unit a pixel, updated once a frame, and the
# measurement: frames, process and main-thread CPU once the systems are full.
ENGINE_WINDOW = r"""
local count = tonumber(os.getenv("PARTICLES"))
local systems, lifetime = %d, %f
local speed = still and 0 or 45
local places = readStart()
RIRASim.openWindow("effects", 800, 600)
-- One update a frame, as the peer's loop does, however slow the frames; a
-- sixtieth of a second each while counting or fading (see side_by_side.py).
RIRASim.clearLoopFlags(RIRASim.LOOP_FLAGS_DEFAULT)
RIRASim.setLoopFlags(sixtieths and RIRASim.LOOP_FLAGS_FIXED or RIRASim.SIM_LOOP_VARIABLE)
RIRASim.setStep(1 / 60)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })
-- The start file's places are y down from the window's top-left corner.
local function placeOf(i) return places[i][1] - width / 2, height / 2 - places[i][2] end"""
ENGINE_MEASURE = r"""
local frames = 0
local function counted() frames = frames + 1 RIRARenderMgr.grabNextFrame(nil, counted) end
RIRARenderMgr.grabNextFrame(nil, counted)

RIRACoroutine.new():run(function()
  local t = 0
  while true do
    t = t + coroutine.yield()
    if measured(frames, RIRASim.getDeviceTime(), t >= lifetime + 1) then KXVyl.exitGame() end
  end
end)
"""

ENGINE_GAME = (ENGINE_WINDOW + r"""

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

-- P(t) = a + b t on all of [0, 1], without spread.
local function curve(a, b)
  b = b or 0
  local low, high = math.min(a, a + b, 0), math.max(a, a + b, 0)
  return { { { a, a, a, 1 }, { b, b, b, 1 }, { 0, 0, 0, low }, { 0, 0, 0, high }, { 0, 0, 0, 0 } },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }
end

local D = KXParticleSystemData
local data = D.new()
data:setValue(D.EMITTER_DURATION, D.kDURATION_Infinite)
data:setValue(D.DURATION, lifetime)
data:setValue(D.RATE, curve(count / systems / lifetime))
data:setValue(D.LIFETIME, curve(lifetime))
data:setValue(D.INITIAL_SPEED, curve(speed / 300))
-- At right angles to z: every direction of the window's plane, none out of the view volume.
data:setValue(D.DIRECTION_CONE, { 90, 90 })
data:setValue(D.SIZE, curve(8 / 300))
data:setValue(D.Y_SCALE_FACTOR, curve(1))
if counting then
  data:setValue(D.COLOR_R, curve(1 / 255))
  data:setValue(D.COLOR_G, curve(0))
  data:setValue(D.COLOR_B, curve(0))
  data:setValue(D.ALPHA, curve(1))
else
  data:setValue(D.COLOR_R, curve(1))
  data:setValue(D.COLOR_G, curve(0.8, -0.6))
  data:setValue(D.COLOR_B, curve(0.2))
  data:setValue(D.ALPHA, curve(1, -1))
end
data:setValue(D.MATERIAL, material)

for i = 1, systems do
  local prop = KXParticleSystem.new()
  prop:setLoc(placeOf(i))
  prop:initParticleSystem(data)
  prop:setBlendMode(RIRAProp.GL_SRC_ALPHA, RIRAProp.GL_ONE)
  layer:insertProp(prop)
  prop:start()
end
""" + ENGINE_MEASURE) % (SYSTEMS, LIFETIME)

# The engine's own system: an emitter a prop, and a render script that
# fades each sprite's colour and opacity over its life.
ENGINE_SYSTEM_GAME = (ENGINE_WINDOW + r"""

local spark = RIRAGfxQuad2D.new()
spark:setRect(-4, -4, 4, 4)
spark:setUVRect(0, 0, 1, 1)
spark:setTexture("spark.png")

local S = RIRAParticleScript
local C = S.packConst
local render = S.new()
render:sprite()
if counting then
  render:set(S.SPRITE_RED, C(1 / 255))
  render:set(S.SPRITE_GREEN, C(0))
  render:set(S.SPRITE_BLUE, C(0))
  render:set(S.SPRITE_OPACITY, C(1))
else
  render:set(S.SPRITE_RED, C(1))
  render:ease(S.SPRITE_GREEN, C(0.8), C(0.2), RIRAEaseType.LINEAR)
  render:set(S.SPRITE_BLUE, C(0.2))
  render:ease(S.SPRITE_OPACITY, C(1), C(0), RIRAEaseType.LINEAR)
end
local state = RIRAParticleState.new()
state:setTerm(lifetime)
state:setRenderScript(render)

-- The particles each step's time owes, as the peer emits them.
local perSystem = count / systems
local emitters, owed = {}, 0
for i = 1, systems do
  local system = RIRAParticleSystem.new()
  system:setDeck(spark)
  system:reserveParticles(math.ceil(perSystem) + 16, 1)
  system:reserveSprites(math.ceil(perSystem) + 16)
  system:reserveStates(1)
  system:setState(1, state)
  -- The render script's colours come premultiplied by the opacity.
  system:setBlendMode(RIRAProp.GL_ONE, RIRAProp.GL_ONE)
  layer:insertProp(system)
  -- Never started, it emits only when surged.
  local emitter = RIRAParticleTimedEmitter.new()
  emitter:setSystem(system)
  emitter:setLoc(placeOf(i))
  emitter:setAngle(0, 360)
  emitter:setMagnitude(speed, speed)
  system:start()
  emitters[i] = emitter
end

RIRACoroutine.new():run(function()
  while true do
    owed = owed + perSystem / lifetime * coroutine.yield()
    local due = math.floor(owed)
    owed = owed - due
    if due > 0 then for i = 1, systems do emitters[i]:surge(due) end end
  end
end)
""" + ENGINE_MEASURE) % (SYSTEMS, LIFETIME)

PEER_GAME = r"""
local count = tonumber(os.getenv("PARTICLES"))
local systems, lifetime = %d, %f
local emitters = {}
local frames, t = 0, 0


function love.load()
  local data = love.image.newImageData(8, 8)
  data:mapPixel(function() return 1, 1, 1, 1 end)
  local image = love.graphics.newImage(data)
  local places = readStart()
  for i = 1, systems do
    local system = love.graphics.newParticleSystem(image, math.ceil(count / systems) + 16)
    system:setParticleLifetime(lifetime, lifetime)
    system:setEmissionRate(count / systems / lifetime)
    system:setSpeed(still and 0 or 45)
    system:setSpread(2 * math.pi)
    if counting then
      system:setColors(1 / 255, 0, 0, 1)
    else
      system:setColors(1, 0.8, 0.2, 1, 1, 0.2, 0.2, 0)
    end
    system:setPosition(places[i][1], places[i][2])
    emitters[i] = system
  end
  love.graphics.setBlendMode("add")
end

function love.update(dt)
  if sixtieths then dt = 1 / 60 end
  t = t + dt
  for i = 1, systems do emitters[i]:update(dt) end
  if measured(frames, love.timer.getTime(), t >= lifetime + 1) then love.event.quit() end
end

function love.draw()
  for i = 1, systems do love.graphics.draw(emitters[i]) end
  frames = frames + 1
end
""" % (SYSTEMS, LIFETIME)


def prepare(game, peer_game, most):
    subprocess.run(["convert", "-size", "8x8", "xc:white", "PNG32:" + os.path.join(game, "spark.png")], check=True)
    places = random.Random(7)
    start = os.path.join(game, "start.txt")
    with open(start, "w") as f:
        for _ in range(SYSTEMS):
            # Whole pixels, so that the still frames' square edges fall between pixel centres, and far
            # enough from the window's edges that no particle leaves it (2 s at 45 pixels a second).
            f.write("%d %d\n" % (places.randint(100, 700), places.randint(100, 500)))
    return {"START_FILE": start}


if __name__ == "__main__":
    counts = [10000, 20000, 40000]
    side_by_side.main("effects library", "PARTICLES", counts, ENGINE_GAME, PEER_GAME, "particles", prepare, True)
    side_by_side.main("engine system", "PARTICLES", counts, ENGINE_SYSTEM_GAME, PEER_GAME, "particles", prepare,
                      True)
