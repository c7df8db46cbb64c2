--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A child under a parent turned a quarter, an eased move, inherited colours,
-- a camera's focal length and a fitter that frames an anchor, as a game
-- would use them.
RIRASim.openWindow("scene", 320, 240)
RIRASim.setStep(0.25)

local function fmt(...)
	local parts = {}
	for i = 1, select("#", ...) do
		local text = string.format("%.2f", select(i, ...))
		parts[i] = text == "-0.00" and "0.00" or text
	end
	return table.concat(parts, " ")
end

local parent = RIRATransform.new()
parent:setRot(0, 0, 90)
local child = RIRATransform.new()
child:setLoc(1, 0)
child:setParent(parent)
child:forceUpdate()
print("world", fmt(child:getWorldLoc()))
print("to world", fmt(child:modelToWorld(1, 0)))
print("to model", fmt(child:worldToModel(0, 2)))

local light = RIRAColor.new()
light:setColor(0.5, 1, 1, 1)
local tint = RIRAColor.new()
tint:setColor(1, 0.5, 1, 1)
tint:setAttrLink(RIRAColor.INHERIT_COLOR, light, RIRAColor.COLOR_TRAIT)
tint:forceUpdate()
print("tint", fmt(tint:getColor()))

local camera = RIRACamera.new()
camera:setFieldOfView(90)
print("focal", fmt(camera:getFocalLength(640)))

local viewport = RIRAViewport.new()
viewport:setSize(200, 100)
viewport:setScale(200, 100)
local anchor = RIRACameraAnchor2D.new()
anchor:setRect(-10, -5, 10, 5)
anchor:setParent(child)
local fitter = RIRACameraFitter2D.new()
fitter:setViewport(viewport)
fitter:setCamera(camera)
fitter:insertAnchor(anchor)
fitter:start()
child:setLoc(1, 0)

local mover = RIRATransform.new()
local driver = mover:seekLoc(5, -3, 0, 1)
RIRACoroutine.new():run(function()
	RIRACoroutine.blockOnAction(driver)
	print("seek", fmt(mover:getLoc()))
	print("camera", fmt(camera:getLoc()), fmt(camera:getScl()))
	os.exit(0)
end)
--[[expect]]
world	0.00 1.00 0.00
to world	0.00 2.00 0.00
to model	1.00 0.00 0.00
tint	0.50 0.50 1.00 1.00
focal	320.00
seek	5.00 -3.00 0.00
camera	0.00 1.00 0.00	0.10 0.10 1.00
