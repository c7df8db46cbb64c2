--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
x = = 1
--[[file: Data/Scripts/main.lua]]
print("main")
--[[expect]]
-- Data/Scripts/config.lua:1: unexpected symbol near '='
main
