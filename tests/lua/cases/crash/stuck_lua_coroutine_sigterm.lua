--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A Lua coroutine of the script's own is out of the hooks' reach: a SIGTERM
-- still ends the game, without the place.
local spin = coroutine.wrap(function()
	io.open("stuck", "w"):close()
	while true do end
end)
spin()
--[[timeout: 60]]
--[[drive]]
until [ -e stuck ]; do sleep 0.1; done
kill -TERM "$RIRA_ENGINE_PID"
--[[expect-stderr-contains]]
The game was asked to quit while a script was running: stopped at an unknown place (no script hook was reached)
--[[exit: 1]]
