--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
print("config")
error("boom")
print("not reached")
--[[file: Data/Scripts/main.lua]]
print("main")
--[[expect]]
config
Data/Scripts/config.lua:2: boom
stack traceback:
	[C] in function 'error'
	Data/Scripts/config.lua:2 in main chunk
main
