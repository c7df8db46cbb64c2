--[[shell]]
writer="$RIRA_SOURCE_DIR/game/tests/gamedata_writer.py"
python3 - <<'EOF'
import json

def square(size):
    return [-size, -size, 0, size, -size, 0, size, size, 0, -size, size, 0]

# Two squares, each hanging from a joint either side of the root.
pair = {
    "joints": [{"name": "root"}, {"name": "left", "loc": [-60, 0, 0], "parent": 0},
               {"name": "right", "loc": [60, 0, 0], "parent": 0}],
    "meshes": [{"attrs": [[3, 3]], "vertices": square(20) + square(20),
                "subsets": [{"name": "left", "dominant": 1, "min": [-20, -20, 0], "max": [20, 20, 0],
                             "indices": [0, 1, 2, 2, 3, 0]},
                            {"name": "right", "dominant": 2, "min": [-20, -20, 0], "max": [20, 20, 0],
                             "indices": [4, 5, 6, 6, 7, 4]}]}]}
json.dump(pair, open("pair.json", "w"))
swing = {"duration": 1.0, "joints": [{"joint": 2, "curves": [{"attr": 4,
         "keys": [[0, 0], [16383, 15], [32767, 30], [49151, 45], [65535, 60]]}]}]}
json.dump(swing, open("swing.json", "w"))

# A row of thin quads, each skinned to one joint of 51: with a palette of all 51
# joints (the first quad doubling the second), or of the 50 after the root.
def row(palette_size, first_slot_of_quad):
    vertices, indices = [], []
    for quad in range(51):
        slot = first_slot_of_quad(quad)
        if slot is None:
            continue
        x0 = -130 + 5 * max(quad, 1)
        base = len(vertices) // 9
        for x, y in ((x0, -10), (x0 + 3, -10), (x0 + 3, 10), (x0, 10)):
            vertices += [x, y, 0, 0, 0, slot, 0, 1, 0]
        indices += [base, base + 1, base + 2, base + 2, base + 3, base]
    joints = [{"name": "root"}] + [{"name": "j%d" % i, "parent": 0} for i in range(1, 51)]
    first = 51 - palette_size
    return {"joints": joints,
            "meshes": [{"flags": 2, "skin": list(range(first, 51)), "attrs": [[3, 3], [2, 2], [4, 4]],
                        "vertices": vertices,
                        "subsets": [{"name": "row", "dominant": 0, "min": [-160, -20, 0], "max": [160, 20, 0],
                                     "indices": indices}]}]}
json.dump(row(51, lambda quad: quad), open("row51.json", "w"))
json.dump(row(50, lambda quad: None if quad == 0 else quad - 1), open("row50.json", "w"))
EOF
python3 "$writer" rig pair.json pair.rig
python3 "$writer" anm swing.json swing.anm
echo '{}' > still.json
python3 "$writer" anm still.json still.anm
python3 "$writer" rig row51.json row51.rig
python3 "$writer" rig row50.json row50.rig
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Animated characters drawn by dynamic meshes: a rigid pair of squares whose
-- right square an animation lifts, and two skinned rows of quads, one with more
-- joints than the shader's bones (re-indexed on the CPU), which must draw the
-- same silhouette as the one that fits.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })

local fragment = "uniform vec4 ucolor; void main () { gl_FragColor = ucolor; }"
local function makeMaterial(vertex, attributes, bones, r, g, b)
  local shader = RIRAShader.new()
  for i, name in ipairs(attributes) do shader:setVertexAttribute(i, name) end
  shader:reserveUniforms(bones and 3 or 2)
  shader:declareUniform(1, "transform", RIRAShader.UNIFORM_WORLD_VIEW_PROJ)
  shader:declareUniform(2, "ucolor", RIRAShader.UNIFORM_PEN_COLOR)
  if bones then shader:declareUniform(3, "bones", RIRAShader.UNIFORM_BONES) end
  shader:load(vertex, fragment)
  local material = RIRAMaterial.new()
  material:setShader(shader)
  material:setColor(r, g, b, 1)
  return material
end
local rigid = "attribute vec4 position; uniform mat4 transform; void main () { gl_Position = position * transform; }"
local skinned = "attribute vec4 position; attribute vec2 uv; attribute vec4 blend; uniform mat4 transform; " ..
  "uniform mat4 bones[50]; void main () { vec4 p = vec4(position.xyz, 1.0); " ..
  "vec3 q = blend.z * (bones[int(blend.x)] * p).xyz + blend.w * (bones[int(blend.y)] * p).xyz; " ..
  "gl_Position = vec4(q, 1.0) * transform; }"
local red = makeMaterial(rigid, { "position" }, false, 1, 0, 0)
local green = makeMaterial(rigid, { "position" }, false, 0, 1, 0)
local white = makeMaterial(skinned, { "position", "uv", "blend" }, true, 1, 1, 1)

local rig = KXRigData.new()
rig:load("pair.rig")
local swing = KXAnimData.new()
swing:load("swing.anm")
local pair = KXAnimController.new()
pair:initJointHierarchy(rig)
pair:reserveLayers(3)
local mesh = KXDynamicMesh.new()
mesh:setAnimController(pair)
mesh:setRigData(rig)
mesh:setSubsetAppearance({ { false, red }, { false, green } })
pair:initRestPose(1, mesh)
pair:addLayerAndTracks({ { "swing", swing, 0, 0, 100, false, true, false } })
pair:setAnimSpeed(0, 0)
pair:start()
layer:insertProp(mesh)

-- The rows hang from roots below the pair; the last joint of each is lifted by 40.
local rows = {}
for _, row in ipairs({ { "row51.rig", -40 }, { "row50.rig", -100 } }) do
  local data = KXRigData.new()
  data:load(row[1])
  local controller = KXAnimController.new()
  controller:initJointHierarchy(data)
  controller:reserveLayers(1)
  local body = KXDynamicMesh.new()
  body:setAnimController(controller)
  body:setRigData(data)
  body:setSubsetAppearance({ { false, white } })
  controller:initRestPose(1, body)
  controller:setJointLoc(nil, 51, 0, 40, 0)
  local root = RIRATransform.new()
  root:setLoc(0, row[2], 0)
  root:forceUpdate()
  controller:setRootTransform(root)
  controller:start()
  layer:insertProp(body)
  rows[#rows + 1] = { controller, body, root, data }
end

-- A change made now shows in the frame after the next: the controllers step first.
local frames = dofile("frames.lua")
local image, frame = frames.image, frames.grab
local function grab()
  frame()
  frame()
end
-- The colour at a world point as three digits, 1 for a lit channel.
local function at(x, y)
  local wx, wy = layer:worldToWnd(x, y)
  local r, g, b = image:getRGBA(math.floor(wx), math.floor(wy))
  return string.format("%d%d%d", r + 0.5, g + 0.5, b + 0.5)
end
local function top()
  return (select(5, mesh:getBounds()))
end

RIRACoroutine.new():run(function()
  grab()
  print("start", at(-60, 0), at(60, 0), at(60, 60), top())
  pair:setAnimationTime("swing", 1)
  grab()
  print("lifted", at(-60, 0), at(60, 0), at(60, 60), top())
  pair:setAnimationTime("swing", 0.5)
  grab()
  print("half way", at(60, 30), at(60, 60), top())
  print("playing", pair:getNumAnimsPlaying(), pair:getAnimTime())

  -- The rest pose holds the subsets' visibility: a layer above it hides one.
  local still = KXAnimData.new()
  still:load("still.anm")
  pair:addLayerAndTracks({ { "hide", still, 0, 1, 200, false, true, false },
    { 0, KXAnimController.TARGET_SUBSET_VISIBILITY, mesh, 1 } })
  grab()
  print("hidden", at(60, 30), at(-60, 0), top())

  -- Each row: the quads, the gaps between them, and the lifted quad of the last joint.
  local same, lit, lifted = true, 0, 0
  for quad = 1, 50 do
    local x = -130 + 5 * quad
    local y = quad == 50 and 40 or 0
    for _, probe in ipairs({ { x + 1.5, y }, { x + 4, y }, { x + 1.5, quad == 50 and 0 or y } }) do
      local upper, lower = at(probe[1], -40 + probe[2]), at(probe[1], -100 + probe[2])
      if upper ~= lower then same = false end
    end
    if at(x + 1.5, -40 + y) == "111" then
      if quad == 50 then lifted = lifted + 1 else lit = lit + 1 end
    end
  end
  print("rows", same, lit, lifted)

  pair:setAnimSpeed(0, 4)
  pair:setAnimLoopMode(0, RIRATimer.LOOP)
  local frames = 0
  while select(2, pair:getAnimTime()) < 2 and frames < 600 do
    frames = frames + 1
    coroutine.yield()
  end
  print("looped", select(2, pair:getAnimTime()) >= 2)
  pair:stop()
  print("stopped", pair:getNumAnimsPlaying())
  KXVyl.exitGame()
end)
--[[expect]]
start	100	010	000	20
lifted	100	000	010	80
half way	010	000	50
playing	1	0.5	0
hidden	000	100	20
rows	true	49	1
looped	true
stopped	0
