--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
python3 - <<'EOF'
import json
# One square of 15 either side of a joint at (-80, 30).
square = [-15, -15, 0, 15, -15, 0, 15, 15, 0, -15, 15, 0]
json.dump({"joints": [{"name": "root"}, {"name": "body", "loc": [-80, 30, 0], "parent": 0}],
           "meshes": [{"attrs": [[3, 3]], "vertices": square,
                       "subsets": [{"name": "body", "dominant": 1, "min": [-15, -15, 0], "max": [15, 15, 0],
                                    "indices": [0, 1, 2, 2, 3, 0]}]}]}, open("body.json", "w"))
EOF
python3 "$RIRA_SOURCE_DIR/game/tests/gamedata_writer.py" rig body.json body.rig
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A reflection layer in the lower half of the window redraws the reflectable
-- props of the layer in the upper half, mirrored, and then its own props; a
-- prop that is not reflectable shows only in its own layer.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local function halfLayer(class, top)
  local viewport = RIRAViewport.new()
  viewport:setSize(0, top, width, top + height / 2)
  viewport:setScale(320, 120)
  local layer = class.new()
  layer:setViewport(viewport)
  return layer
end
local source = halfLayer(RIRALayer, 0)
local mirror = halfLayer(KXReflectionLayer, height / 2)
RIRARenderMgr.setRenderTable({ source, mirror })

local function material(r, g, b)
  local shader = RIRAShader.new()
  shader:setVertexAttribute(1, "position")
  shader:reserveUniforms(2)
  shader:declareUniform(1, "transform", RIRAShader.UNIFORM_WORLD_VIEW_PROJ)
  shader:declareUniform(2, "ucolor", RIRAShader.UNIFORM_PEN_COLOR)
  shader:load("attribute vec4 position; uniform mat4 transform; void main () { gl_Position = position * transform; }",
    "uniform vec4 ucolor; void main () { gl_FragColor = ucolor; }")
  local m = RIRAMaterial.new()
  m:setShader(shader)
  m:setColor(r, g, b, 1)
  return m
end

local rig = KXRigData.new()
rig:load("body.rig")
-- A red body at (-80, 30), reflectable as every mesh is at first, and a green one moved to (80, 30) that is not.
local function body(colour, x)
  local controller = KXAnimController.new()
  controller:initJointHierarchy(rig)
  controller:reserveLayers(1)
  local mesh = KXDynamicMesh.new()
  mesh:setAnimController(controller)
  mesh:setRigData(rig)
  mesh:setSubsetAppearance({ { false, colour } })
  controller:initRestPose(1, mesh)
  local root = RIRATransform.new()
  root:setLoc(x, 0, 0)
  root:forceUpdate()
  controller:setRootTransform(root)
  controller:start()
  source:insertProp(mesh)
  return { mesh, controller, root }
end
local red = body(material(1, 0, 0), 0)
-- Reflections mirror about the line y = 0.
local floor = RIRATransform.new()
floor:forceUpdate()
red[1]:setReflectionOffset(floor)
local green = body(material(0, 1, 0), 160)
green[1]:setReflectable(false)
-- Held for the run: meshes hold their controllers and offsets weakly.
keep = { red, green, floor }

local deck = RIRAGfxQuad2D.new()
deck:setRect(-15, -15, 15, 15)
deck:setTexture("white.png")
local function sprite(layer, r, g, b, x, y)
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  prop:setColor(r, g, b, 1)
  prop:setLoc(x, y)
  layer:insertProp(prop)
  return prop
end
-- A blue sprite beside the bodies, and the mirror's own white one.
sprite(source, 0, 0, 1, 0, 30)
sprite(mirror, 1, 1, 1, 130, 0)

-- A change made now shows in the frame after the next: the controllers step first.
local frames = dofile("frames.lua")
local image = frames.image
local function grab()
  frames.grab()
  frames.grab()
end
-- The colours at world points of a layer, each as three digits, 1 for a lit channel.
local function at(layer, points)
  local out = {}
  for _, p in ipairs(points) do
    local x, y = layer:worldToWnd(p[1], p[2])
    local r, g, b = image:getRGBA(math.floor(x), math.floor(y))
    out[#out + 1] = string.format("%d%d%d", r + 0.5, g + 0.5, b + 0.5)
  end
  return table.concat(out, " ")
end
-- Red above and below, green above and below, blue above and below, white.
local points = { { -80, 30 }, { -80, -30 }, { 80, 30 }, { 80, -30 }, { 0, 30 }, { 0, -30 }, { 130, 0 } }
local function show(label)
  grab()
  print(label, at(source, points), "|", at(mirror, points))
end

RIRACoroutine.new():run(function()
  local partition = mirror:getPartition()
  show("no slots")
  mirror:reserveSourceLayers(2)
  mirror:setSourceLayer(2, source)
  show("reflecting")
  print("own partition kept", mirror:getPartition() == partition)
  mirror:setSourceLayer(0, RIRALayer.new())
  mirror:setSourceLayer(3, RIRALayer.new())
  show("outside the slots")
  mirror:reserveSourceLayers(0)
  show("slots dropped")
  KXVyl.exitGame()
end)
--[[expect]]
no slots	100 000 010 000 001 000 000	|	000 000 000 000 000 000 111
reflecting	100 000 010 000 001 000 000	|	000 100 000 000 000 000 111
own partition kept	true
outside the slots	100 000 010 000 001 000 000	|	000 100 000 000 000 000 111
slots dropped	100 000 010 000 001 000 000	|	000 000 000 000 000 000 111
