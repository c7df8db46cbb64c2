--[[env: DISPLAY=]]
--[[env: WAYLAND_DISPLAY=]]
--[[file: Data/Scripts/main.lua]]
-- Without a display the window cannot open: the game says why and ends
-- rather than running on unseen.
print("opening")
io.stdout:flush()
RIRASim.openWindow("t", 800, 600)
print("opened")
--[[exit: -1]]
--[[expect]]
opening
--[[expect-stderr-contains]]
Unable to open the window: no display (
