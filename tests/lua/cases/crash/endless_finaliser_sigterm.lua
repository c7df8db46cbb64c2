--[[file: Data/Scripts/main.lua]]
-- A finaliser that never returns when the game ends: one SIGTERM still ends
-- the game.
endless = newproxy(true)
getmetatable(endless).__gc = function()
	io.open("finalising", "w"):close()
	while true do end
end
--[[timeout: 60]]
--[[drive]]
until [ -e finalising ]; do sleep 0.1; done
kill -TERM "$RIRA_ENGINE_PID"
--[[expect-stderr-contains]]
The game was asked to quit while a script was running: stopped at an unknown place (no script hook was reached)
--[[exit: 1]]
