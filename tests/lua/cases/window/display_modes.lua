--[[file: Data/Scripts/main.lua]]
-- The virtual screen offers its one 1920x1080 mode, which is the desktop's.
local count = KXVyl.getFullscreenDisplayModeCount()
print("count", count)
print("first", KXVyl.getFullscreenDisplayMode(1))
print("index 0", select("#", KXVyl.getFullscreenDisplayMode(0)))
print("past the end", select("#", KXVyl.getFullscreenDisplayMode(count + 1)))
print("current", KXVyl.getCurrentFullscreenDisplayMode())
KXVyl.setCurrentFullscreenDisplayMode(0, 720)
print("after 0 x 720", KXVyl.getCurrentFullscreenDisplayMode())
print("fullscreen", KXVyl.getFullscreenState())
KXVyl.setFullscreenState()
print("requested", KXVyl.getFullscreenState())
--[[expect]]
count	1
first	1920	1080
index 0	0
past the end	0
current	1920	1080
after 0 x 720	1920	1080
fullscreen	false
requested	true
