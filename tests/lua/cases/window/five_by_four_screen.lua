--[[screen: 1280x1024]]
--[[file: Data/Scripts/main.lua]]
-- A 5:4 desktop is left out of the display modes the game offers, yet a
-- window on it opens at the asked size, and a larger one fits the screen.
RIRASim.openWindow("t", 800, 600)
print("asked", RIRAGfxDevice.getViewSize())
RIRASim.openWindow("t", 3000, 3000)
print("larger", RIRAGfxDevice.getViewSize())
KXVyl.exitGame()
--[[expect]]
asked	800	600
larger	1280	1024
