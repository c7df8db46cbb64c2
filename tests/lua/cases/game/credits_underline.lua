--[[sanitizer: skip]]
--[[lib: blocks_font.sh]]
--[[lib: credits_sdc.sh]]
--[[shell]]
bash blocks_font.sh
# Three names on one line, four spaces between them, held in view below a title.
bash credits_sdc.sh \
  '{"name": "title", "align": 1, "after": 1.0, "sizes": [[0, 12]]},
   {"name": "names", "align": 1, "sizes": [[0, 12]]}' \
  '{"style": 0, "text": "AB"}, {"style": 1, "label": "    ", "names": ["AB", "BA", "AA"]}'
--[[lib: frames.lua]]
--[[lib: credits.lua]]
--[[file: Data/Scripts/main.lua]]
-- A search underlines the matched name of a line of names and stops where the
-- name ends: the label after it, four spaces here, stays clear.
local credits = dofile("credits.lua")
local colors, grab, wait = credits.colors, credits.grab, credits.wait

credits.run(function(prop, c)
	-- The line is 112 pixels wide about the centre: "BA" covers c - 8 to c + 8, the label after it c + 8 to c + 40.
	prop:setSearchPattern("ba")
	wait(2)
	grab()
	print("name", colors({ c - 7, 104, c + 5, 104 }))
	print("underline", colors({ c, 111, c + 12, 111, c + 30, 111, c - 30, 111 }))
end)
--[[expect]]
name	w w
underline	r - - -
