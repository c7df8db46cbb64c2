--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A game saves its state, a camera among it, and reads the file back.
local camera = RIRACamera.new()
camera:setLoc(12, -4)
camera:setRot(0, 0, 45)
camera.label = "main camera"
local state = {
	level = 3,
	name = 'Ann "the bold"\n',
	flags = { true, false },
	camera = camera,
	best = 1 / 0,
}
state.self = state
RIRASerializer.serializeToFile("saves/slot1.lua", state)

local copy = dofile("saves/slot1.lua")
print(copy.level, copy.name == state.name, copy.flags[1], copy.flags[2], copy.best)
print(copy.self == copy, copy.camera ~= camera, copy.camera:getClassName(), copy.camera.label)
print(copy.camera:getLoc())
print((copy.camera:getRot()), select(3, copy.camera:getRot()))
print(serializer:getClassName())
--[[expect]]
3	true	true	false	inf
true	true	RIRACamera	main camera
12	-4	0
0	45
RIRADeserializer
