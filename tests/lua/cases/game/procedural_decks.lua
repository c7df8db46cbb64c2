--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A ribbon between two transforms and a tube from one transform to another,
-- drawn by props on a layer; decks tesselated down to nothing draw nothing
-- and break nothing.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local viewport = RIRAViewport.new()
viewport:setSize(width, height)
viewport:setScale(width, height)
local layer = RIRALayer.new()
layer:setViewport(viewport)
-- The tube's layer shows 40 pixels a unit: depth is clipped at one unit, and the tube is round.
local tubeViewport = RIRAViewport.new()
tubeViewport:setSize(width, height)
tubeViewport:setScale(width / 40, height / 40)
local tubeLayer = RIRALayer.new()
tubeLayer:setViewport(tubeViewport)
RIRARenderMgr.setRenderTable({ layer, tubeLayer })

local function at(x, y)
  local t = RIRATransform.new()
  t:setLoc(x, y, 0)
  t:forceUpdate()
  return t
end

local function show(deck, r, g, b, onLayer)
  deck:setTexture("white.png")
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  prop:setColor(r, g, b, 1)
  ;(onLayer or layer):insertProp(prop)
  return prop
end

-- Both tangents point back along the line, so the curve runs straight from -100 to 100 at y = 40.
local ribbon = KXBezierCurveDeck.new()
ribbon:setControlPointTransform(at(-100, 40), true)
ribbon:setControlPointTransform(at(100, 40), false)
ribbon:setControlPointAngle(180, true, true)
ribbon:setControlPointAngle(180, true, false)
show(ribbon, 1, 0, 0)

local tube = KXConeDeck.new()
tube:setTransform(at(0, -1.5), true)
tube:setTransform(at(2.5, -1.5), false)
tube:setRadius(0.5)
show(tube, 0, 0, 1, tubeLayer)

local flatRibbon = KXBezierCurveDeck.new()
flatRibbon:setTesselation(0)
show(flatRibbon, 0, 1, 0)
local flatTube = KXConeDeck.new()
flatTube:setTesselation(0, 0)
flatTube:setTransform(at(-3, -1.5))
show(flatTube, 0, 1, 0, tubeLayer)

local frames = dofile("frames.lua")
local image = frames.image
local function colours(points, onLayer)
  frames.grab()
  local out = {}
  for _, p in ipairs(points) do
    local x, y = (onLayer or layer):worldToWnd(p[1], p[2])
    local r, g, b = image:getRGBA(math.floor(x), math.floor(y))
    out[#out + 1] = string.format("%d%d%d", r + 0.5, g + 0.5, b + 0.5)
  end
  return table.concat(out, " ")
end

RIRACoroutine.new():run(function()
  coroutine.yield()
  print("ribbon across and beside", colours({ { 0, 40 }, { -50, 52 }, { 50, 28 }, { 0, 80 }, { 0, 0 } }))
  print("tube inside and outside", colours({ { 1.25, -1.5 }, { 2.25, -1.125 }, { 1.25, -2.25 }, { -0.75, -1.5 } }, tubeLayer))
  print("closest", string.format("%.2f %.2f", ribbon:getClosestPoint(3, 45)))
  print("distance", ribbon:getDistanceToPoint(0, 43))
  print("flat ribbon", flatRibbon:getClosestPoint(0, 0))
  KXVyl.exitGame()
end)
--[[expect]]
ribbon across and beside	100 100 100 000 000
tube inside and outside	001 001 000 000
closest	0.00 40.00
distance	3
flat ribbon	0	0
