#!/usr/bin/env python3
"""Loading 200 PNG textures of 256 x 256: all at once with load, and on the
worker threads with loadAsync, each until every texture is loaded and made
on the GPU; wall time to the last one and textures per second for both.

usage: bench/textures.py [build folder]
Run it under a display (xvfb-run) like the engine itself.
"""
import os
import subprocess
import sys
import tempfile

GAME = r"""
local count = 200
RIRASim.openWindow("textures", 320, 240)
local image = RIRAImage.new()
image:init(256, 256)
for i = 1, count do
  image:fillRect(0, 0, 256, 256, (i % 7) / 7, (i % 11) / 11, (i % 13) / 13, 1)
  image:writePNG(string.format("t%03d.png", i))
end

local function report(name, start, textures)
  local seconds = RIRASim.getDeviceTime() - start
  for _, texture in ipairs(textures) do assert(texture:getSize() == 256, name) end
  print(string.format("%-10s %4d textures  %7.1f ms  %7.1f textures/s", name, count, seconds * 1000, count / seconds))
end

RIRACoroutine.new():run(function()
  coroutine.yield()
  local start, textures = RIRASim.getDeviceTime(), {}
  for i = 1, count do
    textures[i] = RIRATexture.new()
    textures[i]:load(string.format("t%03d.png", i))
    textures[i]:affirm()
  end
  report("load", start, textures)

  start, textures = RIRASim.getDeviceTime(), {}
  for i = 1, count do
    textures[i] = RIRATexture.new()
    textures[i]:loadAsync(string.format("t%03d.png", i))
  end
  local waiting = count
  while waiting > 0 do
    coroutine.yield()
    waiting = 0
    for _, texture in ipairs(textures) do
      if texture:isLoaded() then texture:affirm() else waiting = waiting + 1 end
    end
  end
  report("loadAsync", start, textures)
  KXVyl.exitGame()
end)
"""


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build")
    with tempfile.TemporaryDirectory() as game:
        scripts = os.path.join(game, "Data", "Scripts")
        os.makedirs(scripts)
        with open(os.path.join(scripts, "main.lua"), "w") as f:
            f.write(GAME)
        env = dict(os.environ, RIRA_UNATTENDED="1", SDL_AUDIODRIVER="dummy")
        subprocess.run([os.path.join(build, "quillmoor")], cwd=game, env=env, check=True)


if __name__ == "__main__":
    main()
