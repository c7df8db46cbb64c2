--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
print("config")
--[[expect]]
config
--[[expect-stderr-contains]]
Couldn't find script: /
/Data/Scripts/main.lua
--[[exit: 1]]
