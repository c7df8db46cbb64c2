--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
RIRASim.setTraceback(function(message) print("traced: " .. message) end)
rira.debugCall(function() error("bad thing") end)
print("after")
--[[expect-contains]]
traced: Data/Scripts/main.lua:2: bad thing
after
