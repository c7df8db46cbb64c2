--[[sanitizer: skip]]
--[[env: QUILLMOOR_CRASH_REPORT=crash.txt]]
--[[file: Data/Scripts/main.lua]]
-- The standard output is a pipe here; what was printed before the crash,
-- reports included, is not lost with it.
print("before")
rira.debugCall(function() error("reported", 0) end)
RIRASim.crash("T")
--[[exit: -1]]
--[[expect]]
before
reported
stack traceback:
	[C] in function 'error'
	Data/Scripts/main.lua:4 in function <Data/Scripts/main.lua:4>
	[C] in function 'debugCall'
	Data/Scripts/main.lua:4 in main chunk
