--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A main chunk that never ends, in a game without a window: Ctrl+C twice
-- (SIGINT) ends it.
local function spin()
	while true do end
end
io.open("stuck", "w"):close()
spin()
--[[timeout: 60]]
--[[drive]]
until [ -e stuck ]; do sleep 0.1; done
kill -INT "$RIRA_ENGINE_PID"
kill -INT "$RIRA_ENGINE_PID"
--[[expect-stderr-contains]]
The game was asked to quit while a script was running: stopped at Data/Scripts/main.lua:4
	Data/Scripts/main.lua:4 in function 'spin'
	Data/Scripts/main.lua:7 in main chunk
--[[exit: 1]]
