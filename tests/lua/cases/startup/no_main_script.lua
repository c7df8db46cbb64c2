--[[sanitizer: skip]]
--[[shell]]
true
--[[expect]]
