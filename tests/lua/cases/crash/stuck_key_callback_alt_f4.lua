--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A key callback that never returns: Alt+F4 still ends the game.
RIRASim.openWindow("stuck", 320, 240)
RIRAInputMgr.device.keyboard:setCallback(function(key, down)
	io.open("stuck", "w"):close()
	while true do end
end)
--[[timeout: 60]]
--[[drive]]
window=$(xdotool search --sync --name Quillmoor | head -1)
xdotool windowfocus --sync "$window"
until [ -e stuck ]; do xdotool key z; sleep 0.2; done
xdotool key alt+F4
--[[expect-stderr-contains]]
The game was asked to quit while a script was running: stopped at Data/Scripts/main.lua:5
	Data/Scripts/main.lua:5 in function <Data/Scripts/main.lua:3>
--[[exit: 1]]
