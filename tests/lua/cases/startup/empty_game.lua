--[[shell]]
true
--[[expect]]
