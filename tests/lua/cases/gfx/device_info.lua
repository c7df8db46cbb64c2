--[[file: Data/Scripts/main.lua]]
-- Before the window the device knows nothing of GL; after it, the software renderer's facts.
print("before", RIRAGfxDevice.getDeviceInfo())
print("units before", RIRAGfxDevice.getMaxTextureUnits(), RIRAGfxDevice.isProgrammable())
RIRAGfxDevice.setListener(RIRAGfxDevice.EVENT_RESIZE, function(width, height)
  print("resize", width, height)
end)
RIRASim.openWindow("t", 640, 480)
print("opened")
local vendor, renderer, version, language, extensions = RIRAGfxDevice.getDeviceInfo()
print("version", version:match("^%d") == "4", #renderer > 0, #language > 0, extensions:find("GL_ARB", 1, true) ~= nil)
print("units after", RIRAGfxDevice.getMaxTextureUnits(), RIRAGfxDevice.isProgrammable())
RIRAGfxDevice.setListener(RIRAGfxDevice.EVENT_RESIZE, nil)
KXVyl.exitGame()
--[[expect]]
before	<unknown>	<unknown>	<unknown>	<unknown>	<unknown>
units before	0	false
resize	640	480
opened
version	true	true	true	true
units after	8	true
