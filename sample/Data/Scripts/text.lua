-- The sample's text, on a layer of its own in window pixels from the top-left
-- corner: a dialogue typed out letter by letter in the face of a bitmap-font
-- description (named styles, colour tags, a drop shadow, wrapped lines and
-- pages) and a title from a bitmap page of guide-framed glyphs with an outline.
local text = {}

local GUIDED = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789.,!?-"

local DIALOGUE = "<name>Wren:</> The moor keeps its own counsel after dark. Lanterns along the "
	.. "causeway burn <c:8cf>blue</c> when the tide turns, and the old <c:f96>ferryman</c> will "
	.. "not cross until they are <c:fff8>white</c> again.\n<name>Tam:</> Then we wait. "
	.. "Pass me the map, and mind the ink: it is still wet where the river moved."

local function style(font, points, r, g, b)
	local s = RIRATextStyle.new()
	s:setFont(font)
	s:setSize(points)
	s:setColor(r or 1, g or 1, b or 1, 1)
	return s
end

function text.start(width, height)
	local view = RIRAViewport.new()
	view:setSize(width, height)
	view:setScale(width, -height)
	view:setOffset(-1, 1)
	local layer = RIRALayer.new()
	layer:setViewport(view)

	local mono = RIRAFont.new()
	mono:loadFromBMFont("Data/Fonts/mono.fnt")
	local dialogue = RIRATextBox.new()
	dialogue:setStyle(style(mono, 20, 0.95, 0.95, 0.9))
	dialogue:setStyle("name", style(mono, 20, 1, 0.85, 0.3))
	dialogue:setRect(40, height - 150, width - 40, height - 40)
	dialogue:setLineSpacing(4)
	dialogue:setDropShadow(2, 2, 0, 0, 0, 0.8)
	dialogue:setSpeed(40)
	dialogue:setString(DIALOGUE)
	layer:insertProp(dialogue)

	local reader = RIRABitmapFontReader.new()
	reader:loadPage("Data/Fonts/guides.png", GUIDED, 20)
	local cache = RIRAGlyphCache.new()
	cache:setColorFormat(RIRAImage.COLOR_FMT_RGBA_8888)
	local guided = RIRAFont.new()
	guided:setReader(reader)
	guided:setCache(cache)
	local title = RIRATextBox.new()
	title:setStyle(style(guided, 20, 1, 1, 1))
	title:setRect(0, 30, width, 60)
	title:setAlignment(RIRATextBox.CENTER_JUSTIFY)
	title:setOutline(2, 0.3, 0.15, 0.5, 1)
	title:setString("Quillmoor, where the river moved")
	layer:insertProp(title)


	-- Type each page out, let it rest, then turn to the next; after the last, start over.
	RIRACoroutine.new():run(function()
		while true do
			RIRACoroutine.blockOnAction(dialogue:spool())
			local rest = 0
			while rest < 2 do rest = rest + coroutine.yield() end
			dialogue:nextPage(false)
		end
	end)
	return layer
end

return text
