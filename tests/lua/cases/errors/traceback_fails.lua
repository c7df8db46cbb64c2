--[[file: Data/Scripts/main.lua]]
-- A custom traceback that raises an error itself is reported once, after the
-- error it was given, and the game goes on.
RIRASim.setTraceback(function() error("x", 0) end)
rira.debugCall(function() error("first", 0) end)
rira.debugCall(function() error("second", 0) end)
print("goes on")
--[[expect]]
first
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:4 in function <Data/Scripts/main.lua:4>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:4 in main chunk
-- the traceback function (RIRASim.setTraceback) failed: x
second
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:5 in function <Data/Scripts/main.lua:5>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:5 in main chunk
-- the traceback function (RIRASim.setTraceback) failed: x
goes on
