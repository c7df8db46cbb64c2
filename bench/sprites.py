#!/usr/bin/env python3
"""Bouncing sprites: N textured 32 x 32 sprites (quad decks on props on one
layer) bouncing in an 800 x 600 window, for N = 1,000, 5,000, 10,000 and
50,000, and the same scene written for LOVE 11 (the Debian package `love`),
one after the other in the same run. Each game counts its frames over a few
seconds after a warm-up and reports frames per second and the process's CPU
milliseconds per frame (the software rasterizer's threads included); the
table ends with the peer's CPU time per frame over ours.

Our host paces frames at about 66 per second at most; LOVE runs with vsync
off and no cap. Where both stay under the cap the CPU time per frame is the
fair figure; once frames are slower than the cap, frames per second compare
directly.

usage: bench/sprites.py [build folder] [seconds] [counts...]
Run it under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench/sprites.py
"""
import os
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
math.randomseed(7)
for i = 1, count do
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  xs[i], ys[i] = math.random() * (width - 32), math.random() * (height - 32)
  dxs[i], dys[i] = math.random(-200, 200), math.random(-200, 200)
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
    for i = 1, count do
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
  math.randomseed(7)
  for i = 1, count do
    xs[i], ys[i] = math.random() * (800 - 32), math.random() * (600 - 32)
    dxs[i], dys[i] = math.random(-200, 200), math.random(-200, 200)
  end
end

function love.update(dt)
  t = t + dt
  for i = 1, count do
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


def add_sprite(game, peer_game):
    sprite = os.path.join(game, "sprite.png")
    subprocess.run(["convert", "-size", "32x32", "radial-gradient:#ffd040-#c03020", "PNG32:" + sprite],
                   check=True)
    shutil.copy(sprite, peer_game)


if __name__ == "__main__":
    side_by_side.main("sprites", "SPRITES", [1000, 5000, 10000, 50000], ENGINE_GAME, PEER_GAME, add_sprite)
