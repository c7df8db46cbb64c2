--[[sanitizer: skip]]
--[[shell]]
mkdir -p Data/Scripts Data/Fonts
cp "$RIRA_SOURCE_DIR"/sample/Data/Scripts/credits.lua "$RIRA_SOURCE_DIR"/sample/Data/Scripts/credits_roll.lua Data/Scripts/
cp "$RIRA_SOURCE_DIR"/sample/Data/Fonts/mono.fnt "$RIRA_SOURCE_DIR"/sample/Data/Fonts/mono.png Data/Fonts/
cp "$RIRA_SOURCE_DIR"/sample/Data/credits.sdc Data/
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- The sample's credits scene, entered while its roll is between two passes
-- (its last line gone from the window, the next pass not yet begun), shows
-- text in the first frame drawn after it is entered. The roll is pushed
-- (Up, as the scene's keys do) so that a pass takes a few seconds.
local frames = dofile("frames.lua")
RIRASim.openWindow("t", 640, 360)
local scene = dofile("Data/Scripts/credits.lua").start()
RIRARenderMgr.setRenderTable(scene)

-- Whether any text shows: a pixel brighter than the background, on a grid
-- finer than the strokes of a glyph are long.
local function showsText(image)
  local width, height = RIRAGfxDevice.getViewSize()
  for y = 0, height - 1, 3 do
    for x = 0, width - 1, 2 do
      local r, g, b = image:getRGBA(x, y)
      if r + g + b > 1 then return true end
    end
  end
  return false
end

RIRACoroutine.new():run(function()
  while not showsText(frames.grab()) do end
  for _ = 1, 5 do scene.onKey(RIRAKeyboardSensor.UP) end
  while showsText(frames.grab()) do end
  scene.onEnter()
  print("entered between two passes: text " .. (showsText(frames.grab()) and "shows" or "is missing"))
  KXVyl.exitGame()
end)
--[[timeout: 120]]
--[[expect-contains]]
entered between two passes: text shows
