--[[env: QUILLMOOR_DEBUGGER=1]]
--[[file: Data/Scripts/main.lua]]
-- A script-made `jit` table with a version turns on the JIT hook masks: with the
-- hook optimised and nothing to watch, only a count event every 100000
-- instructions; unoptimised, calls, returns and lines as in the standard mode.
RIRASim.openWindow("jit", 320, 240)
jit = {version = "probe", flush = function() end}
local clock = RIRACoroutine.new()
clock:run(function()
	coroutine.yield()
	local main
	for key, name in pairs(KX2hb._tn) do
		if name == "#0 main" then main = KX2hb._t[key] end
	end
	print("idle", select(2, debug.gethook(main)))
	KX2hb.optimizeDebugHook(false)
	-- Taken up at the next frame's poll; a frame may run several steps.
	for i = 1, 20 do coroutine.yield() end
	print("unoptimised", select(2, debug.gethook(main)))
	io.stdout:flush()
	KXVyl.exitGame()
end)
--[[expect]]
idle		100000
unoptimised	crl	0
