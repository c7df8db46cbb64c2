--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Sizes beyond any display are bounded; opening again reuses the one window.
RIRASim.openWindow("huge", -2^31, 2^31 - 1)
RIRASim.openWindow("second", 1000, 700)
print("opened")
io.stdout:flush()
dofile("frames.lua").holdForDriver()
--[[drive]]
# Only once frames show are the engine's windows settled: a search meanwhile
# may name a window that is gone by the time it is read.
while [ ! -e shown ]; do sleep 0.1; done
test "$(xdotool search --onlyvisible --name Quillmoor | wc -l)" -eq 1
window=$(xdotool search --onlyvisible --name Quillmoor | head -1)
xdotool getwindowgeometry "$window" | grep -q "Geometry: 1000x700"
touch grabbed
--[[expect]]
opened
