--[[lib: blocks_font.sh]]
--[[lib: credits_sdc.sh]]
--[[shell]]
bash blocks_font.sh
# A centred white title with a line after it; a green and a blue text side by
# side about the centre (the green one does not advance); three searchable
# names, a line each.
bash credits_sdc.sh \
  '{"name": "title", "align": 1, "after": 1.0, "sizes": [[0, 12]]},
   {"name": "left", "align": 3, "advances": 0, "color": 4278255360, "sizes": [[0, 12]]},
   {"name": "right", "align": 4, "after": 1.0, "color": 4294901760, "sizes": [[0, 12]]},
   {"name": "names", "align": 1, "after": 0.0, "sizes": [[0, 12]]}' \
  '{"style": 0, "text": "AB"}, {"style": 1, "text": "AA"}, {"style": 2, "text": "BB"},
   {"style": 3, "names": ["ABBA", "BABA", "AB"]}'
--[[lib: frames.lua]]
--[[lib: credits.lua]]
--[[file: Data/Scripts/main.lua]]
-- Credits over a short document: its columns where the layout puts them, a
-- search that underlines and holds its match, a jump to a remembered line,
-- and scrolling to the end.
local credits = dofile("credits.lua")
local colors, grab, wait = credits.colors, credits.grab, credits.wait

credits.run(function(prop, c)
	grab()
	-- The title's A and B about the centre; the columns 10 pixels apart about it; the first name 16 pixels left of it.
	print("title", colors({ c - 6, 5, c - 2, 5, c + 2, 5, c - 6, 12 }))
	print("columns", colors({ c - 19, 29, c, 29, c + 7, 29 }))
	print("first name", colors({ c - 15, 53, c - 17, 53 }))

	-- The match is held 100 pixels below the top, its name underlined from 5 pixels in.
	prop:setSearchPattern("baba")
	wait(2)
	grab()
	print("match", colors({ c - 15, 104, c, 111, c - 12, 111, c + 12, 111 }))
	wait(30)
	grab()
	print("held", colors({ c - 15, 104, c, 111 }))
	prop:setSearchPattern(nil)

	-- The last name's line at the top, and the cursor read back from it.
	prop:setCursorLocation(0, 3, 2)
	wait(2)
	grab()
	print("jumped", colors({ c - 6, 5, c - 2, 5 }), prop:getCursorLocation())

	prop:changeScrollSpeed(300)
	wait(30)
	local section, block = prop:getCursorLocation()
	print("scrolled on", block > 3)
	prop:changeScrollSpeed(5000)
	while prop:isBusy() do coroutine.yield() end
	print("ended", prop:getCursorLocation())
end)
--[[expect]]
title	w - w -
columns	g - b
first name	w -
match	w r - -
held	w r
jumped	w -	0	3	2
scrolled on	true
ended
