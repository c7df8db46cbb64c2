--[[file: Data/Scripts/config.lua]]
print("config")
error("boom")
print("not reached")
--[[file: Data/Scripts/main.lua]]
print("main")
--[[expect]]
config
main
