--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- The lowest 32-bit integer as a key: the table code steps below it, which
-- must wrap as it does in the release build.
local t = {}
t[-2^31] = "low"
t[-2^31 + 1] = "next"
print(t[-2^31], t[-2147483647], #t)
for k, v in pairs(t) do t[k] = nil end
print(next(t))
--[[expect]]
low	next	0
nil
