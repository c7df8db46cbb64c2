-- The engine's Lua-side start-up: second names for some classes, the 2D
-- variants of the transform classes and a few helpers on existing classes.

local function first2(a, b)
	return a, b
end

local function transform2D(interface, base)
	for _, name in ipairs({ "addLoc", "addPiv", "addScl" }) do
		interface[name] = function(self, x, y) base[name](self, x, y, 0) end
	end
	interface.addRot = function(self, r) base.addRot(self, 0, 0, r) end
	for _, name in ipairs({ "getLoc", "getPiv", "getScl" }) do
		interface[name] = function(self) return first2(base[name](self)) end
	end
	interface.getRot = function(self)
		local _, _, r = base.getRot(self)
		return r
	end
	for _, name in ipairs({ "modelToWorld", "worldToModel" }) do
		interface[name] = function(self, x, y) return first2(base[name](self, x, y, 0)) end
	end
	interface.move = function(self, x, y, r, xs, ys, length, mode)
		return base.move(self, x, y, 0, 0, 0, r, xs, ys, 0, length, mode)
	end
	for _, name in ipairs({ "moveLoc", "movePiv" }) do
		interface[name] = function(self, x, y, length, mode) return base[name](self, x, y, 0, length, mode) end
	end
	interface.moveRot = function(self, r, length, mode) return base.moveRot(self, 0, 0, r, length, mode) end
	interface.moveScl = function(self, xs, ys, length, mode) return base.moveScl(self, xs, ys, 0, length, mode) end
	interface.seek = function(self, x, y, r, xs, ys, length, mode)
		return base.seek(self, x, y, 0, 0, 0, r, xs, ys, 1, length, mode)
	end
	for _, name in ipairs({ "seekLoc", "seekPiv" }) do
		interface[name] = function(self, x, y, length, mode) return base[name](self, x, y, 0, length, mode) end
	end
	interface.seekRot = function(self, r, length, mode) return base.seekRot(self, 0, 0, r, length, mode) end
	interface.seekScl = function(self, xs, ys, length, mode) return base.seekScl(self, xs, ys, 1, length, mode) end
	for _, name in ipairs({ "setLoc", "setPiv" }) do
		interface[name] = function(self, x, y) base[name](self, x, y, 0) end
	end
	interface.setRot = function(self, r) base.setRot(self, 0, 0, r) end
	interface.setScl = function(self, x, y) base.setScl(self, x, y, 1) end
end

-- Classes of later subsystems may be absent from a build; each step needs its base.
-- extend publishes the new class under its name itself.
local function extend(baseName, name, initialiser)
	local base = _G[baseName]
	if base and base.extend then
		base.extend(name, initialiser)
	end
end

RIRAThread = RIRACoroutine
RIRALayerBridge2D = RIRALayerBridge

extend("RIRACamera", "RIRACamera2D", function(interface, class, superInterface, superClass)
	transform2D(interface, superInterface)
	interface.getFieldOfView = nil
	interface.getFocalLength = nil
	interface.setFieldOfView = nil
	interface.setOrtho = nil
	interface.setFarPlane = function(self, far) superInterface.setFarPlane(self, far or -1) end
	interface.setNearPlane = function(self, near) superInterface.setNearPlane(self, near or 1) end
	function class.new()
		local camera = superClass.new()
		superInterface.setOrtho(camera, true)
		superInterface.setNearPlane(camera, 1)
		superInterface.setFarPlane(camera, -1)
		return camera
	end
end)

if RIRAFreeTypeFontReader then
	extend("RIRAFont", "RIRAFont", function(interface, class, superInterface, superClass)
		function interface.loadFromTTF(self, filename, charcodes, points, dpi)
			self:load(filename)
			self:preloadGlyphs(charcodes, points, dpi)
		end
		function class.new()
			local font = superClass.new()
			font:setCache(RIRAGlyphCache.new())
			font:setReader(RIRAFreeTypeFontReader.new())
			return font
		end
	end)
end

RIRAHttpTask = RIRAHttpTaskCurl or RIRAHttpNaCl

extend("RIRALayer", "RIRALayer2D", function(interface, class, superInterface)
	transform2D(interface, superInterface)
	interface.setPartitionCull2D = nil
	interface.setSortScale = function(self, x, y, priority) superInterface.setSortScale(self, x, y, 0, priority) end
	interface.wndToWorld = function(self, x, y) return first2(superInterface.wndToWorld(self, x, y, 0)) end
	interface.worldToWnd = function(self, x, y) return first2(superInterface.worldToWnd(self, x, y, 0)) end
	class.SORT_Z_ASCENDING = nil
	class.SORT_Z_DESCENDING = nil
end)

extend("RIRAProp", "RIRAProp2D", function(interface, class, superInterface)
	transform2D(interface, superInterface)
	interface.setFrame = function(self, xMin, yMin, xMax, yMax)
		superInterface.setBounds(self, xMin, yMin, 0, xMax, yMax, 0)
	end
	interface.getRect = function(self)
		print(self)
		local xMin, yMin, _, xMax, yMax = superInterface.getBounds(self)
		return xMin, yMin, xMax, yMax
	end
end)

extend("RIRARenderMgr", "RIRARenderMgr", function(class, superClass)
	function class.affirmRenderTable()
		local renderTable = class.getRenderTable()
		if not renderTable then
			renderTable = {}
			class.setRenderTable(renderTable)
		end
		return renderTable
	end
	function class.clearRenderStack()
		class.setRenderTable(nil)
	end
	function class.popRenderPass()
		table.remove(class.affirmRenderTable())
	end
	function class.pushRenderPass(pass)
		table.insert(class.affirmRenderTable(), pass)
	end
	function class.removeRenderPass(pass)
		local renderTable = class.affirmRenderTable()
		for i, entry in ipairs(renderTable) do
			if entry == pass then
				table.remove(renderTable, i)
				return
			end
		end
	end
end)

extend("RIRASim", "RIRASim", function(class, superClass)
	function class.clearRenderStack() RIRARenderMgr.clearRenderStack() end
	function class.popRenderPass() RIRARenderMgr.popRenderPass() end
	function class.pushRenderPass(pass) RIRARenderMgr.pushRenderPass(pass) end
	function class.removeRenderPass(pass) RIRARenderMgr.removeRenderPass(pass) end
end)

extend("RIRATextBox", "RIRATextBox", function(interface, class, superInterface)
	function interface.affirmStyle(self)
		local style = self:getStyle()
		if not style then
			style = RIRATextStyle.new()
			self:setStyle(style)
		end
		return style
	end
	function interface.setFont(self, font) self:affirmStyle():setFont(font) end
	function interface.setTextSize(self, points, dpi) self:affirmStyle():setSize(points, dpi) end
end)

extend("RIRATransform", "RIRATransform2D", function(interface, class, superInterface)
	transform2D(interface, superInterface)
end)

for _, name in ipairs({ "RIRAApp", "RIRADialog", "RIRAMoviePlayer", "RIRAAdColony", "RIRABilling",
		"RIRAChartBoost", "RIRACrittercism", "RIRAFacebook", "RIRANotifications", "RIRATapjoy" }) do
	_G[name] = _G[name .. "Android"] or _G[name .. "IOS"]
end
