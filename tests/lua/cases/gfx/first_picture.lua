--[[sanitizer: skip]]
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Props draw quad meshes in the order of the render table, through the real
-- host: the colour at the window's centre is the last visible one.
RIRASim.openWindow("t", 320, 240)
local width, height = RIRAGfxDevice.getViewSize()
local frames = dofile("frames.lua")
local function quad(r, g, b) return frames.quad(0.5, { r, g, b }) end
local red, green, blue, white = quad(1, 0, 0), quad(0, 1, 0), quad(0, 0, 1), quad(1, 1, 1)
local image = frames.image
local steps = {
  { "nested", { red, { green, blue }, white } },
  { "top hidden", { red, { green, blue }, white }, function() white:setVisible(false) end },
  { "gap", { red, nil, blue } },
}
RIRACoroutine.new():run(function()
  for _, step in ipairs(steps) do
    if step[3] then step[3]() end
    RIRARenderMgr.setRenderTable(step[2])
    frames.grab()
    print(step[1], image:getRGBA(math.floor(width / 2), math.floor(height / 2)))
  end
  print("corner", image:getRGBA(2, 2))
  KXVyl.exitGame()
end)
--[[expect]]
nested	1	1	1	1
top hidden	0	0	1	1
gap	1	0	0	1
corner	0	0	0	1
