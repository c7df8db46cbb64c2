--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
local device = RIRAInputMgr.device
print(RIRAInputMgr.configuration, RIRAInputMgr.getClassName(), device:getClassName())
for _, name in ipairs { "keyboard", "pointer", "mouseLeft", "mouseMiddle", "mouseRight", "mouseScrollUp",
                        "mouseScrollDown" } do
  print(name, device[name]:getClassName())
end
print(select("#", RIRAButtonSensor.new()), select("#", RIRAInputDevice.new()), select("#", RIRATouchSensor.new()))
print(device.keyboard:keyIsDown("aZ"))
print(device.keyboard:keyIsDown(RIRAKeyboardSensor.SHIFT), device.keyboard:keyIsDown(300))
print(device.pointer:getLoc())
--[[expect]]
ZOVERU	RIRAInputMgr	RIRAInputDevice
keyboard	RIRAKeyboardSensor
pointer	RIRAPointerSensor
mouseLeft	RIRAButtonSensor
mouseMiddle	RIRAButtonSensor
mouseRight	RIRAButtonSensor
mouseScrollUp	RIRAButtonSensor
mouseScrollDown	RIRAButtonSensor
0	0	0
false	false
false	false
0	0
