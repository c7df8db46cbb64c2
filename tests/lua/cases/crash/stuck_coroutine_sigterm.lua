--[[file: Data/Scripts/main.lua]]
-- A coroutine that never yields holds the game; one SIGTERM still ends it
-- and says where the script was.
RIRASim.openWindow("stuck", 320, 240)
local spinner = RIRACoroutine.new()
spinner:run(function()
	coroutine.yield()
	io.open("stuck", "w"):close()
	while true do end
end)
--[[timeout: 60]]
--[[drive]]
until [ -e stuck ]; do sleep 0.1; done
kill -TERM "$RIRA_ENGINE_PID"
--[[expect-stderr-contains]]
The game was asked to quit while a script was running: stopped at Data/Scripts/main.lua:8
	Data/Scripts/main.lua:8 in function <Data/Scripts/main.lua:5>
--[[exit: 1]]
