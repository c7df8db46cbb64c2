--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
print("config")
--[[file: Data/Scripts/main.lua]]
print("main")
--[[expect]]
config
main
