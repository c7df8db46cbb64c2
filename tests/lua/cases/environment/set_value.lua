--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
RIRAEnvironment.setListener(RIRAEnvironment.EVENT_VALUE_CHANGED, function(key, value)
  print("changed", key, value)
end)
RIRAEnvironment.setValue("volume", 0.5)
print("read back", RIRAEnvironment.volume)
RIRAEnvironment.setValue(5, "five")
print("number key", RIRAEnvironment[5])
RIRAEnvironment.setValue("volume", nil)
print("removed", RIRAEnvironment.volume)
RIRAEnvironment:setListener(RIRAEnvironment.EVENT_VALUE_CHANGED, nil)
RIRAEnvironment.setValue("quiet", true)
print("quiet", RIRAEnvironment.quiet)

local a, b = RIRAEnvironment.generateGUID(), RIRAEnvironment.generateGUID()
local form = "^%x%x%x%x%x%x%x%x%-%x%x%x%x%-4%x%x%x%-[89ab]%x%x%x%-%x%x%x%x%x%x%x%x%x%x%x%x$"
print("guids", a ~= b, a == a:lower() and a:match(form) ~= nil, b == b:lower() and b:match(form) ~= nil)
print("mac", RIRAEnvironment.getMACAddress())
--[[expect]]
changed	volume	0.5
read back	0.5
number key	nil
changed	volume	nil
removed	nil
quiet	true
guids	true	true	true
mac	000000000000
