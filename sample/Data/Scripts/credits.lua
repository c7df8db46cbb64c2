-- The sample's credits: a structured document (Data/credits.sdc, written
-- from sample/credits.json when the engine builds) scrolling up the window in
-- the pixels of its buffer, each section at its own pace. Up and Down push the scroll;
-- F finds "Jo Smith" among the moor folk and underlines the name. When the
-- credits have passed they start again from the top, and so they do whenever
-- the scene is entered: it never opens on the empty screen between two passes.
local credits = {}

function credits.start()
	local layer = RIRALayer.new()

	local roll, document = dofile("Data/Scripts/credits_roll.lua")("Data/Fonts/mono.fnt", "Data/credits.sdc")
	layer:insertProp(roll)
	local function fromTheTop()
		roll:setCursorLocation(0, 0, 0)
		roll:start()
	end

	-- Laid out once the window's buffer has its size, with the first frame.
	RIRACoroutine.new():run(function()
		local elapsed = coroutine.yield()
		local width, height = RIRAGfxDevice.getViewSize()
		local viewport = RIRAViewport.new()
		viewport:setSize(width, height)
		viewport:setScale(width, height)
		layer:setViewport(viewport)
		roll:setCreditsDocument(document)
		roll:start()
		while elapsed < 1 do elapsed = elapsed + coroutine.yield() end
		local section, block = roll:getCursorLocation()
		print(string.format("  the credits roll: section %d, block %d at the top", section or -1, block or -1))
		while true do
			if not roll:isBusy() then fromTheTop() end
			coroutine.yield()
		end
	end)

	local scene = { layer, onEnter = fromTheTop }
	function scene.onKey(key)
		if key == RIRAKeyboardSensor.UP then roll:changeScrollSpeed(60) end
		if key == RIRAKeyboardSensor.DOWN then roll:changeScrollSpeed(-60) end
		if key == string.byte("f") then roll:setSearchPattern("jo smith") end
	end
	return scene
end

return credits
