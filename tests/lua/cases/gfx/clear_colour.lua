--[[sanitizer: skip]]
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- A window cleared to one colour, grabbed once a few frames have shown it.
RIRASim.openWindow("clear", 320, 256)
RIRAGfxDevice.setClearColor(1, 0.5, 0, 1)
dofile("frames.lua").holdForDriver()
--[[drive]]
while [ ! -e shown ]; do sleep 0.1; done
grab
touch grabbed
--[[expect-image: clear_colour.png 2]]
0 0 #ff8000
319 255 #ff8000
