--[[file: Data/Scripts/main.lua]]
-- A frame buffer larger than the driver's largest texture is made that size
-- (the driver would refuse it after allocating its render buffers), and
-- stderr says so; one within it keeps its size.
RIRASim.openWindow("t", 320, 240)
local buffer = RIRAFrameBuffer.new()
buffer:init(1000000, 32)
local width, height = buffer:getSize()
print("capped", width < 1000000 and width >= 1024, height)
buffer:init(1000000, 1000000)
local side = buffer:getSize()
print("square", side == width, select(2, buffer:getSize()) == width)
buffer:init(64, 48)
print("within", buffer:getSize())
KXVyl.exitGame()
--[[expect]]
capped	true	32
square	true	true
within	64	48
--[[expect-stderr-contains]]
RIRAFrameBuffer: 1000000 x 32 is larger than this device's largest texture
RIRAFrameBuffer: 1000000 x 1000000 is larger than this device's largest texture
