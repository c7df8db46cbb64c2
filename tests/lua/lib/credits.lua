-- Credits for the Lua cases: a credits prop showing "credits.sdc" in the
-- "blocks.fnt" font (blocks_font.sh), with the sample's credits material. A
-- case takes this file and frames.lua with `lib:` sections and loads it with
-- dofile.
local frames = dofile("frames.lua")
local credits = { grab = frames.grab }

local names = { [0] = "-", "r", "g", "rg", "b", "rb", "gb", "w" }

-- The colours of the last grabbed frame at (x, y) pairs, a letter each
-- ("w" white, "-" black, "r", "g", "b" and their mixes), space separated.
function credits.colors(points)
	local out = {}
	for i = 1, #points, 2 do
		local r, g, b = frames.image:getRGBA(points[i], points[i + 1])
		out[#out + 1] = names[(r > 0.5 and 1 or 0) + (g > 0.5 and 2 or 0) + (b > 0.5 and 4 or 0)]
	end
	return table.concat(out, " ")
end

function credits.wait(n)
	for _ = 1, n do coroutine.yield() end
end

-- Opens a window and, from a coroutine, calls check(prop, centre) once the
-- credits run: the window's buffer takes its size with the first frame, and
-- the credits are laid out for that size, in its pixels, which are the
-- grabbed picture's. The game ends when check returns.
function credits.run(check)
	RIRASim.openWindow("t", 320, 240)
	local layer = RIRALayer.new()
	RIRARenderMgr.setRenderTable({ layer })
	local makeRoll = dofile(os.getenv("RIRA_SOURCE_DIR") .. "/sample/Data/Scripts/credits_roll.lua")
	local prop, document = makeRoll("blocks.fnt", "credits.sdc")
	layer:insertProp(prop)

	RIRACoroutine.new():run(function()
		coroutine.yield()
		local width, height = RIRAGfxDevice.getViewSize()
		local viewport = RIRAViewport.new()
		viewport:setSize(width, height)
		viewport:setScale(width, height)
		layer:setViewport(viewport)
		prop:setCreditsDocument(document)
		prop:start()
		check(prop, width / 2)
		KXVyl.exitGame()
	end)
end

return credits
