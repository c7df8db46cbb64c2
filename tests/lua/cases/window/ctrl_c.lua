--[[file: Data/Scripts/main.lua]]
-- A healthy game ends on one Ctrl+C (SIGINT) as on a window close: exit 0,
-- after the usual shutdown, which closes the scripts' state.
RIRASim.openWindow("healthy", 320, 240)
closing = newproxy(true)
getmetatable(closing).__gc = function() print("the scripts' state closed") end
local ticker = RIRACoroutine.new()
ticker:run(function()
	coroutine.yield()
	print("running")
	io.open("running", "w"):close()
end)
--[[timeout: 60]]
--[[drive]]
until [ -e running ]; do sleep 0.1; done
kill -INT "$RIRA_ENGINE_PID"
--[[expect]]
running
the scripts' state closed
