#!/usr/bin/env python3
"""Props moving every step: 1,000, 5,000 and 10,000 props, each drawing a
small quad mesh and moved by a script every simulation step, in a window.
For each count the game reports frames per second and the process's CPU
milliseconds per frame (Mesa's software renderer included), measured over a
few seconds after a warm-up. The host paces frames at about 66 per second at
most, so the CPU time per frame is the figure that shows the cost.

usage: bench/props.py [build folder] [seconds]
Run it under a display (xvfb-run) like the engine itself.
"""
import os
import subprocess
import sys
import tempfile

GAME = r"""
local count, seconds = tonumber(os.getenv("PROPS")), tonumber(os.getenv("SECONDS_MEASURED"))
RIRASim.openWindow("props", 640, 480)
local format = RIRAVertexFormat.new()
format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
format:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)
local vertices = RIRAVertexBuffer.new()
vertices:setFormat(format)
vertices:reserveVerts(4)
for _, p in ipairs({ { -0.01, -0.01 }, { 0.01, -0.01 }, { -0.01, 0.01 }, { 0.01, 0.01 } }) do
  vertices:writeFloat(p[1], p[2])
  vertices:writeColor32(1, 0.5, 0.2, 1)
end
vertices:bless()
local mesh = RIRAMesh.new()
mesh:setVertexBuffer(vertices)
mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
mesh:setShader(RIRAShaderMgr.getShader(RIRAShaderMgr.MESH_SHADER))
local props = {}
for i = 1, count do
  local prop = RIRAProp.new()
  prop:setDeck(mesh)
  props[i] = prop
end
RIRARenderMgr.setRenderTable(props)

local frames = 0
local function counted() frames = frames + 1 RIRARenderMgr.grabNextFrame(nil, counted) end
RIRARenderMgr.grabNextFrame(nil, counted)

local t = 0
RIRACoroutine.new():run(function()
  local start, startFrames, startClock
  while true do
    t = t + coroutine.yield()
    for i = 1, count do
      props[i]:setLoc(((i * 37) % 200) / 100 - 1 + 0.05 * math.sin(t + i), ((i * 91) % 200) / 100 - 1)
    end
    local now = RIRASim.getDeviceTime()
    if not start and t >= 1 then
      start, startFrames, startClock = now, frames, os.clock()
    elseif start and now - start >= seconds then
      local n = frames - startFrames
      print(string.format("props %6d  %6.1f fps  %7.2f CPU ms/frame  %6.2f ms render call", count, n / (now - start),
        (os.clock() - startClock) * 1000 / n, RIRARenderMgr.getPerformance() * 1000))
      KXVyl.exitGame()
    end
  end
end)
"""


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build")
    seconds = sys.argv[2] if len(sys.argv) > 2 else "4"
    engine = os.path.join(build, "quillmoor")
    with tempfile.TemporaryDirectory() as game:
        scripts = os.path.join(game, "Data", "Scripts")
        os.makedirs(scripts)
        with open(os.path.join(scripts, "main.lua"), "w") as f:
            f.write(GAME)
        for count in (1000, 5000, 10000):
            env = dict(os.environ, PROPS=str(count), SECONDS_MEASURED=seconds, RIRA_UNATTENDED="1",
                       SDL_AUDIODRIVER="dummy")
            subprocess.run([engine], cwd=game, env=env, check=True)


if __name__ == "__main__":
    main()
