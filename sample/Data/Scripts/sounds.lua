-- The sample's sounds: a looping wind, a hum that follows a moving prop in 3D
-- (the microphone stays at the centre, so it pans from side to side), a chime
-- played once for clicks and arrivals, and the key "v" stepping the ambience
-- category's volume. The sounds come from
-- audio.pck, which the build writes beside the scripts.

local sounds = {}

function sounds.start(mover)
	if not RIRAAudioEventMgr.init({}) or not RIRAAudioEventMgr.loadProject("sample.fev") then
		print("  no sound")
		return
	end
	RIRAAudioEventMgr.getMicrophone():setLoc(0, 0, -1)
	sounds.wind = RIRAAudioEventMgr.playEvent2D("sample/world/wind", true)
	sounds.drone = RIRAAudioEventMgr.playEvent3D("sample/world/drone", 0, 0, 0, true)
	-- The instance is a transform: parented to the prop, its sound goes where the prop goes.
	sounds.drone:setParent(mover)
	print("  sound: wind and a hum following the yellow square ('v' for the wind's volume)")
end

-- A one-shot event: each call starts another playing of it.
function sounds.chime()
	if RIRAAudioEventMgr.isEnabled() then RIRAAudioEventMgr.playEvent2D("sample/world/chime") end
end

local volumes = { 1, 0.5, 0.2, 0 }
local current = 1

function sounds.onKey(key)
	if key ~= string.byte("v") or not RIRAAudioEventMgr.isEnabled() then return end
	current = current % #volumes + 1
	RIRAAudioEventMgr.setSoundCategoryVolume("ambience", volumes[current])
	print(string.format("  ambience volume %.1f", volumes[current]))
end

return sounds
