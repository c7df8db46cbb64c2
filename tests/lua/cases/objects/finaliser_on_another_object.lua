--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- One object's finaliser, reached through its metatable, called on others:
-- a finalised object answers each use with an error; a singleton keeps its Lua side.
local collect = getmetatable(RIRAFoo.new()).__gc
local other = RIRAFoo.new()
collect(other)
local ok, message = pcall(function() return other:instanceHello() end)
print(ok, message:match("attempt to call method 'instanceHello'") ~= nil)
collect(RIRASim)
RIRASim.setPauseCallback(function() end)
RIRASim.setListener(RIRASim.EVENT_FINALIZE, function() print("finalized") end)
collect(io.stdout)
print("goes on")
--[[expect-contains]]
ERROR: Attempt to access missing object instance.
false	true
goes on
finalized
