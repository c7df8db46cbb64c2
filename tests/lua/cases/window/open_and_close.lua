--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A 16:9 request under a 4:3 to 16:10 limit on a 1920x1080 desktop.
KXVyl.enableConstraintAspectRatio(133, 160)
RIRAEnvironment.setListener(RIRAEnvironment.EVENT_VALUE_CHANGED, function(key, value)
  if key == "horizontalResolution" or key == "verticalResolution" then print(key, value) end
end)
RIRASim.openWindow("t", 1610, 950)
print("window", KXVyl.getFullscreenState())
local start = RIRASim.getDeviceTime()
RIRAInputMgr.device.keyboard:setCallback(function(key, down)
  if key ~= 65 and key ~= 97 or not down then return end
  local rate = RIRASim.getElapsedFrames() / (RIRASim.getDeviceTime() - start)
  -- The pacing holds the rate below 60 a second; a busy machine may lower it to anything.
  print("paced steps", rate < 70)
end)
--[[drive]]
window=$(xdotool search --sync --name Quillmoor | head -1)
xdotool getwindowgeometry "$window" | grep -q "Geometry: 1610x950"
xdotool windowfocus --sync "$window"
sleep 2
xdotool key a
sleep 0.5
xdotool key alt+F4
--[[expect]]
horizontalResolution	1610
verticalResolution	950
window	false
paced steps	true
