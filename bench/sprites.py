#!/usr/bin/env python3
"""Bouncing sprites: N textured 32 x 32 sprites (quad decks on props on one
layer) bouncing in an 800 x 600 window, for N = 1,000, 5,000, 10,000 and
50,000, beside the same scene written for LOVE 11 (the Debian package `love`)
and in the floor program (bench/floor), one after the other for each count.
All three read the sprites' start positions and speeds from one file and
magnify the sprite nearest; at every count a still frame of each is compared
before timing (see side_by_side.py), and the peer is timed twice, with its
default heap and with the engine's heap settings. Each game reports frames per
second and the process's and its main thread's CPU milliseconds per frame; the
table ends with the main thread's cost ratios.

Our host paces frames at about 66 per second at most; LOVE and the floor run
with vsync off and no cap. Where all stay under the cap the CPU time per frame
is the fair figure; once frames are slower than the cap, frames per second
compare directly.

usage: bench/sprites.py [build folder] [seconds] [counts...]
Run it under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench/sprites.py
"""
import os
import random
import shutil
import subprocess

import side_by_side

ENGINE_GAME = r"""
local count = tonumber(os.getenv("SPRITES"))
RIRASim.openWindow("sprites", 800, 600)
-- One update a frame, as the peer's loop does, however slow the frames.
RIRASim.clearLoopFlags(RIRASim.LOOP_FLAGS_DEFAULT)
RIRASim.setLoopFlags(RIRASim.SIM_LOOP_VARIABLE)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, -height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })

local deck = RIRAGfxQuad2D.new()
deck:setRect(0, 0, 32, 32)
deck:setUVRect(0, 0, 1, 1)
deck:setTexture("sprite.png")

-- The window's top-left corner is (0, 0), y down, as in the peer's scene.
local left, top = -width / 2, -height / 2
local props, xs, ys, dxs, dys = {}, {}, {}, {}, {}
local start = readStart()
for i = 1, count do
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  xs[i], ys[i], dxs[i], dys[i] = unpack(start[i])
  prop:setLoc(left + xs[i], top + ys[i])
  layer:insertProp(prop)
  props[i] = prop
end

local frames = 0
local function counted() frames = frames + 1 RIRARenderMgr.grabNextFrame(nil, counted) end
RIRARenderMgr.grabNextFrame(nil, counted)

local t = 0
RIRACoroutine.new():run(function()
  while true do
    local dt = coroutine.yield()
    t = t + dt
    local maxX, maxY = width - 32, height - 32
    for i = 1, still and 0 or count do
      local x, y = xs[i] + dxs[i] * dt, ys[i] + dys[i] * dt
      if x < 0 or x > maxX then dxs[i] = -dxs[i] x = x < 0 and 0 or maxX end
      if y < 0 or y > maxY then dys[i] = -dys[i] y = y < 0 and 0 or maxY end
      xs[i], ys[i] = x, y
      props[i]:setLoc(left + x, top + y)
    end
    if measured(frames, RIRASim.getDeviceTime(), t >= 1) then KXVyl.exitGame() end
  end
end)
"""

PEER_GAME = r"""
local count = tonumber(os.getenv("SPRITES"))
local image
local xs, ys, dxs, dys = {}, {}, {}, {}
local frames, t = 0, 0

function love.load()
  image = love.graphics.newImage("sprite.png")
  image:setFilter("nearest", "nearest")
  local start = readStart()
  for i = 1, count do xs[i], ys[i], dxs[i], dys[i] = unpack(start[i]) end
end

function love.update(dt)
  t = t + dt
  for i = 1, still and 0 or count do
    local x, y = xs[i] + dxs[i] * dt, ys[i] + dys[i] * dt
    if x < 0 or x > 768 then dxs[i] = -dxs[i] x = x < 0 and 0 or 768 end
    if y < 0 or y > 568 then dys[i] = -dys[i] y = y < 0 and 0 or 568 end
    xs[i], ys[i] = x, y
  end
  if measured(frames, love.timer.getTime(), t >= 1) then love.event.quit() end
end

function love.draw()
  for i = 1, count do love.graphics.draw(image, xs[i], ys[i]) end
  frames = frames + 1
end
"""


def prepare(game, peer_game, most):
    sprite = os.path.join(game, "sprite.png")
    subprocess.run(["convert", "-size", "32x32", "radial-gradient:#ffd040-#c03020", "PNG32:" + sprite],
                   check=True)
    shutil.copy(sprite, peer_game)
    subprocess.run(["convert", sprite, "rgba:" + os.path.join(game, "sprite.rgba")], check=True)
    # Whole pixels, so that the still frames match texel for pixel.
    rows = random.Random(7)
    start = os.path.join(game, "start.txt")
    with open(start, "w") as f:
        for _ in range(most):
            f.write("%d %d %d %d\n" % (rows.randint(0, 768), rows.randint(0, 568), rows.randint(-200, 200),
                                       rows.randint(-200, 200)))
    return {"START_FILE": start, "SPRITE_RGBA": os.path.join(game, "sprite.rgba")}


if __name__ == "__main__":
    side_by_side.main("sprites", "SPRITES", [1000, 5000, 10000, 50000], ENGINE_GAME, PEER_GAME, "sprites", prepare,
                      False)
