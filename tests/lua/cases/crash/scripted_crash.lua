--[[sanitizer: skip]]
--[[env: QUILLMOOR_CRASH_REPORT=reports/crash.txt]]
--[[file: Data/Scripts/main.lua]]
print("before")
io.stdout:flush()
RIRASim.crash("T")
print("not reached")
--[[exit: -1]]
--[[expect]]
before
--[[expect-file: reports/crash.txt]]
Quillmoor - Crash information:
Context: Main Thread:
Details: T
