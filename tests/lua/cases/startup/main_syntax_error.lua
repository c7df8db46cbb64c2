--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
RIRASim.openWindow("never", 320, 240)
x = = 1
--[[expect]]
--[[expect-stderr-contains]]
-- Data/Scripts/main.lua:2: unexpected symbol near '='
--[[exit: 1]]
