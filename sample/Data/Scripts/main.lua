-- The sample game. It grows with the engine: each subsystem adds to it.
-- Today: the environment, a window, the keyboard and mouse, and a coroutine
-- that keeps time. Nothing is drawn yet. Escape (or Alt+F4) ends the game.

print("Quillmoor sample")
print(string.format("  running on %s %s as %s", tostring(RIRAEnvironment.osBrand),
	tostring(RIRAEnvironment.osVersion), tostring(RIRAEnvironment.hostName)))
print("  installed in " .. tostring(RIRAEnvironment.appInstallDirectory))
print("  sha1('quillmoor') = " .. crypto.digest("sha1", "quillmoor"))

KXVyl.enableConstraintAspectRatio(133, 178)
RIRASim.openWindow("Quillmoor", 1280, 720)
print(string.format("  window %d x %d", RIRAEnvironment.horizontalResolution, RIRAEnvironment.verticalResolution))

local device = RIRAInputMgr.device

device.keyboard:setCallback(function(key, down)
	if not down then return end
	if key == 27 then
		print("Escape: goodbye")
		KXVyl.exitGame()
	end
	local name = key < 256 and string.format("%q", string.char(key)) or tostring(key)
	print("  key " .. name)
end)

device.mouseLeft:setCallback(function(down)
	if down then print(string.format("  click at %d, %d", device.pointer:getLoc())) end
end)

device.mouseScrollUp:setCallback(function(down)
	if down then print("  wheel up") end
end)

device.mouseScrollDown:setCallback(function(down)
	if down then print("  wheel down") end
end)

-- One line every five seconds of simulated time, from a coroutine that yields each step.
-- Where nobody can press a key (run.sh without a display), the game ends by itself.
local playFor = tonumber(os.getenv("QUILLMOOR_SAMPLE_SECONDS"))
local clock = RIRACoroutine.new()
clock:run(function()
	local elapsed, reported = 0, 0
	while true do
		elapsed = elapsed + coroutine.yield()
		if elapsed - reported >= 5 then
			reported = elapsed
			print(string.format("  %d seconds of play", elapsed))
		end
		if playFor and elapsed >= playFor then
			print("Time is up: goodbye")
			KXVyl.exitGame()
		end
	end
end)
