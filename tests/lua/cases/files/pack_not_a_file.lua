--[[sanitizer: skip]]
--[[shell]]
# A pipe in the pack's place has no writer: opening it would wait for ever.
mkfifo data.pck
--[[file: Data/Scripts/main.lua]]
print("main from loose files")
--[[timeout: 20]]
--[[expect]]
main from loose files
