--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
RIRASim.setListener(RIRASim.EVENT_FINALIZE, function() print("finalized", RIRASim.getClassName()) end)
print("main done")
--[[expect]]
main done
finalized	RIRASim
