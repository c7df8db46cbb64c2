--[[file: Data/Scripts/main.lua]]
-- Sizes beyond any display are bounded; opening again reuses the one window.
RIRASim.openWindow("huge", -2^31, 2^31 - 1)
RIRASim.openWindow("second", 1000, 700)
print("opened")
io.stdout:flush()
--[[drive]]
xdotool search --sync --name Quillmoor >/dev/null
sleep 1
test "$(xdotool search --onlyvisible --name Quillmoor | wc -l)" -eq 1
window=$(xdotool search --onlyvisible --name Quillmoor | head -1)
xdotool getwindowgeometry "$window" | grep -q "Geometry: 1000x700"
xdotool windowfocus --sync "$window"
xdotool key alt+F4
--[[expect]]
opened
