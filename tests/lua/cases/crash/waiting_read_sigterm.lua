--[[file: Data/Scripts/main.lua]]
-- A coroutine that waits in a read holds the game where no hook reaches it:
-- one SIGTERM still ends the game, and what it printed before reaches the
-- reader. The command waits for as long as the game runs.
RIRASim.openWindow("waiting", 320, 240)
local reader = RIRACoroutine.new()
reader:run(function()
	coroutine.yield()
	io.write("printed before the read")
	io.open("waiting", "w"):close()
	io.popen("exec tail --pid=$PPID -f /dev/null"):read("*a")
end)
--[[timeout: 60]]
--[[drive]]
until [ -e waiting ]; do sleep 0.1; done
kill -TERM "$RIRA_ENGINE_PID"
--[[expect-contains]]
printed before the read
--[[expect-stderr-contains]]
The game was asked to quit while a script was running: stopped at an unknown place (no script hook was reached)
--[[exit: 1]]
