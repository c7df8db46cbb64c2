--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- Every step of the start-up chunk runs now that its classes exist, the text
-- box's style helpers among them: no step is skipped for a missing base.
local products = {
	RIRACamera2D = RIRACamera2D, RIRALayer2D = RIRALayer2D, RIRAProp2D = RIRAProp2D,
	["RIRARenderMgr.affirmRenderTable"] = RIRARenderMgr.affirmRenderTable,
	["RIRASim.pushRenderPass"] = RIRASim.pushRenderPass, RIRATransform2D = RIRATransform2D,
	["RIRATextBox.affirmStyle"] = RIRATextBox.new().affirmStyle,
}
local skipped = {}
for name, product in pairs(products) do
	if product == nil then skipped[#skipped + 1] = name end
end
table.sort(skipped)
print("skipped", #skipped, table.concat(skipped, " "))

local box = RIRATextBox.new()
local font = RIRAFont.new()
print("no style yet", box:getStyle())
box:setFont(font)
local style = box:getStyle()
print("affirmed", style ~= nil, style:getFont() == font, box:affirmStyle() == style)
box:setTextSize(10, 144)
print("size", style:getSize())
--[[expect]]
skipped	0	
no style yet
affirmed	true	true	true
size	20
