--[[sanitizer: skip]]
--[[env: QUILLMOOR_CRASH_REPORT=crash.txt]]
--[[file: Data/Scripts/config.lua]]
RIRASim.crash()
--[[file: Data/Scripts/main.lua]]
print("not reached")
--[[exit: -1]]
--[[expect]]
--[[expect-file: crash.txt]]
Quillmoor - Crash information:
Context: Main Thread:
Details: 
