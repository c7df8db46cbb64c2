--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
local foo = RIRAFoo.new()
rira.deleteLuaData(foo)
foo:instanceHello()
print("not reached")
--[[file: Data/Scripts/main.lua]]
print("the game goes on")
local weak = setmetatable({}, { __mode = "v" })
weak[1] = RIRAFoo.new()
collectgarbage("collect")
collectgarbage("collect")
print("held by a weak table only:", weak[1])
--[[expect-contains]]
----------------------------------------------------------------
ERROR: Attempt to access missing object instance.
stack traceback:
	Data/Scripts/config.lua:3 in main chunk
the game goes on
held by a weak table only:	nil
