-- The sample's sounds: a looping wind, a hum that follows a moving transform in 3D
-- (the microphone stays in front of the centre, so it pans from side to side), a chime
-- played once for clicks and arrivals, and the key "v" stepping the ambience
-- category's volume. The sounds come from
-- audio.pck, which the build writes beside the scripts.

local sounds = {}

-- The microphone listens from that distance in front of the field's centre.
function sounds.start(mover, distance)
	if not RIRAAudioEventMgr.init({}) or not RIRAAudioEventMgr.loadProject("sample.fev") then
		print("  no sound")
		return
	end
	RIRAAudioEventMgr.getMicrophone():setLoc(0, 0, -distance)
	sounds.wind = RIRAAudioEventMgr.playEvent2D("sample/world/wind", true)
	sounds.drone = RIRAAudioEventMgr.playEvent3D("sample/world/drone", 0, 0, 0, true)
	-- The instance is a transform: parented to the mover, its sound goes where the mover goes.
	sounds.drone:setParent(mover)
	print("  sound: wind and a hum following the drifting sparks ('v' for the wind's volume)")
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
