--[[shell]]
cat > arm.json <<'JSON'
{"joints": [{"name": "root", "loc": [20, 100, 0]}, {"name": "arm", "loc": [80, 40, 0], "parent": 0},
            {"name": "hand", "loc": [40, 0, 0], "scale": [200, 200, 200], "parent": 1}]}
JSON
python3 "$RIRA_SOURCE_DIR/game/tests/gamedata_writer.py" rig arm.json arm.rig
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A controller draws its joints as the layer's window sees them: a magenta
-- line to each parent and a square on each joint (the root has none), and
-- each joint's x and y axes, a tenth of a unit long, in red and green. The
-- layer maps world units to window pixels, so the drawing lands where the
-- projection puts it.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, -height)
viewport:setOffset(-1, 1)
local layer = RIRALayer.new()
layer:setViewport(viewport)
RIRARenderMgr.setRenderTable({ layer })
RIRAGfxDevice.setClearColor(0, 0, 0, 1)

local rig = KXRigData.new()
rig:load("arm.rig")
local controller = KXAnimController.new()
controller:initJointHierarchy(rig)

local deck = RIRAScriptDeck.new()
deck:setRect(0, 0, width, height)
deck:setDrawCallback(function() controller:debugDrawJointHierarchy(layer) end)
local prop = RIRAProp.new()
prop:setDeck(deck)
layer:insertProp(prop)

local frames = dofile("frames.lua")
local image, grab = frames.image, frames.grab
-- Lines are a pixel wide: any pixel of the 3 x 3 around the point will do.
local function near(x, y)
  local seen = {}
  for dy = -1, 1 do
    for dx = -1, 1 do
      local r, g, b = image:getRGBA(x + dx, y + dy)
      seen[string.format("%d%d%d", r + 0.5, g + 0.5, b + 0.5)] = true
    end
  end
  local names = {}
  for colour in pairs(seen) do
    if colour ~= "000" then names[#names + 1] = colour end
  end
  table.sort(names)
  return table.concat(names, ",")
end

RIRACoroutine.new():run(function()
  grab()
  print("arm square", near(102, 142))
  print("hand square", near(138, 138))
  print("hand to arm", near(120, 140))
  print("arm to root", near(60, 120))
  print("hand x axis", near(152, 140))
  print("hand y axis", near(140, 152))
  -- The root's place, past the end of the line to it.
  print("root", near(18, 103))
  KXVyl.exitGame()
end)
--[[expect]]
arm square	101
hand square	101
hand to arm	101
arm to root	101
hand x axis	100
hand y axis	010
root	
