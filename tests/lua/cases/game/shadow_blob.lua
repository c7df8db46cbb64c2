--[[shell]]
python3 - <<'PY'
import json
# A character of two feet either side of its root, on the ground.
json.dump({"joints": [{"name": "root"}, {"name": "left", "loc": [-20, 0, 0], "parent": 0},
                      {"name": "right", "loc": [20, 0, 0], "parent": 0}],
           "meshes": [{"attrs": [[3, 3]], "vertex_count": 3,
                       "subsets": [{"name": "body", "dominant": 0, "max": [1, 1, 0], "indices": [0, 1, 2]}]}]},
          open("feet.json", "w"))
PY
python3 "$RIRA_SOURCE_DIR/game/tests/gamedata_writer.py" rig feet.json feet.rig
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Shadow blobs drawn as discs: one alone in white, rebuilt at a new size and
-- hidden; one under a character whose shader shows the centre blob's
-- intensity in red, dimmed as the character's centre leaves its feet.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })

local function shader(colour)
  local s = RIRAShader.new()
  s:setVertexAttribute(1, "position")
  s:reserveUniforms(2)
  s:declareUniform(1, "transform", RIRAShader.UNIFORM_WORLD_VIEW_PROJ)
  s:declareUniform(2, "g_vShadowIntensity", RIRAShader.UNIFORM_VEC2)
  s:load("attribute vec4 position; uniform mat4 transform; void main () { gl_Position = position * transform; }",
    "uniform vec2 g_vShadowIntensity; void main () { gl_FragColor = " .. colour .. "; }")
  return s
end

local plain = KXShadowBlob.new()
plain:setShader(shader("vec4(1.0)"))
plain:setSize(40)
plain:setLoc(-80, 0)
layer:insertProp(plain)

local rig = KXRigData.new()
rig:load("feet.rig")
local controller = KXAnimController.new()
controller:initJointHierarchy(rig)
local mesh = KXDynamicMesh.new()
mesh:setAnimController(controller)
mesh:setRigData(rig)
local root = RIRATransform.new()
root:setLoc(80, 0, 0)
root:forceUpdate()
controller:setRootTransform(root)
mesh:setEntityPivot(80, 0, 0)

local lit = KXShadowBlob.new()
lit:setShader(shader("vec4(g_vShadowIntensity.y, 0.0, 1.0, 1.0)"))
lit:setSize(30)
lit:setLoc(80, 0)
lit:setDynMesh(mesh)
lit:setFootBlobParameters(true, 2, 0)
lit:setFootBlobParameters(false, 3, 0)
layer:insertProp(lit)
keep = { controller, root, rig }

-- A change made now shows in the frame after the next: the controllers step first.
local frames = dofile("frames.lua")
local image = frames.image
local function grab()
  frames.grab()
  frames.grab()
end
local function at(x, y)
  local wx, wy = layer:worldToWnd(x, y)
  local r, g, b = image:getRGBA(math.floor(wx), math.floor(wy))
  return string.format("%d %d %d", r * 255 + 0.5, g * 255 + 0.5, b * 255 + 0.5)
end

RIRACoroutine.new():run(function()
  grab()
  -- The light's default stretch halves the character's disc in y.
  print("plain inside, outside", at(-80 + 35, 0), at(-80 + 50, 0))
  print("under the character", at(80, 0), at(80, 20), at(80 + 25, 0))
  plain:setSize(60)
  mesh:setEntityPivot(110, 0, 0)
  grab()
  print("grown", at(-80 + 50, 0))
  print("centre outside by a quarter", at(80, 0))
  plain:setTesselation(1)
  lit:setVisible(false)
  grab()
  print("clamped and hidden", at(-80, 0), at(-80 + 30, 0), at(80, 0))
  KXVyl.exitGame()
end)
--[[expect]]
plain inside, outside	255 255 255	0 0 0
under the character	191 0 255	0 0 0	191 0 255
grown	255 255 255
centre outside by a quarter	96 0 255
clamped and hidden	0 0 0	0 0 0	0 0 0
