--[[shell]]
convert -size 4x4 xc:'#ffffff' PNG32:white.png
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
RIRARenderMgr.setRenderTable({ layer })

local function at(x, y)
  local t = RIRATransform.new()
  t:setLoc(x, y, 0)
  t:forceUpdate()
  return t
end

local function show(deck, r, g, b)
  deck:setTexture("white.png")
  local prop = RIRAProp.new()
  prop:setDeck(deck)
  prop:setColor(r, g, b, 1)
  layer:insertProp(prop)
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
tube:setTransform(at(0, -60), true)
tube:setTransform(at(100, -60), false)
tube:setRadius(20)
show(tube, 0, 0, 1)

local flatRibbon = KXBezierCurveDeck.new()
flatRibbon:setTesselation(0)
show(flatRibbon, 0, 1, 0)
local flatTube = KXConeDeck.new()
flatTube:setTesselation(0, 0)
flatTube:setTransform(at(-120, -60))
show(flatTube, 0, 1, 0)

local image = RIRAImage.new()
local function colours(points)
  local done = false
  RIRARenderMgr.grabNextFrame(image, function() done = true end)
  while not done do coroutine.yield() end
  local out = {}
  for _, p in ipairs(points) do
    local x, y = layer:worldToWnd(p[1], p[2])
    local r, g, b = image:getRGBA(math.floor(x), math.floor(y))
    out[#out + 1] = string.format("%d%d%d", r + 0.5, g + 0.5, b + 0.5)
  end
  return table.concat(out, " ")
end

RIRACoroutine.new():run(function()
  coroutine.yield()
  print("ribbon across and beside", colours({ { 0, 40 }, { -50, 52 }, { 50, 28 }, { 0, 80 }, { 0, 0 } }))
  print("tube inside and outside", colours({ { 50, -60 }, { 90, -45 }, { 50, -90 }, { -30, -60 } }))
  print("closest", ribbon:getClosestPoint(3, 45))
  print("distance", ribbon:getDistanceToPoint(0, 43))
  print("flat ribbon", flatRibbon:getClosestPoint(0, 0))
  KXVyl.exitGame()
end)
--[[expect]]
ribbon across and beside	100 100 100 000 000
tube inside and outside	001 001 000 000
closest	0	40
distance	3
flat ribbon	0	0
