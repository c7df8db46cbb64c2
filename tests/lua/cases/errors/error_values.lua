--[[file: Data/Scripts/main.lua]]
-- What a report prints for error values that are not strings.
local values = {
  {},
  setmetatable({}, { __tostring = function() return "a locked door" end }),
  setmetatable({}, { __tostring = function() error("no text") end }),
  true,
  "before\0after",
}
for _, value in ipairs(values) do
  rira.debugCall(function() error(value, 0) end)
end
--[[expect]]
(error object is a table value)
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:10 in function <Data/Scripts/main.lua:10>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:10 in main chunk
a locked door
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:10 in function <Data/Scripts/main.lua:10>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:10 in main chunk
(error object is a table value)
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:10 in function <Data/Scripts/main.lua:10>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:10 in main chunk
(error object is a boolean value)
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:10 in function <Data/Scripts/main.lua:10>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:10 in main chunk
before\0after
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:10 in function <Data/Scripts/main.lua:10>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:10 in main chunk
