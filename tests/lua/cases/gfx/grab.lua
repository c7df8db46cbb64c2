--[[file: Data/Scripts/main.lua]]
-- A grabbed frame holds the clear colour; the grab keeps its image while the
-- script has let go of it, and the file it writes reads back in ImageMagick.
-- The window of a 320 x 240 request is 320 x 256 (the host's smallest height).
RIRAGfxDevice.setClearColor(0.2, 0.4, 0.6, 1)
RIRASim.openWindow("t", 320, 240)

local held = setmetatable({}, { __mode = "v" })
local function pixel(file)
  local reader = io.popen("convert " .. file .. " -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:")
  local text = reader:read("*a")
  reader:close()
  return text
end

local grabs = 0
local function grabbed()
  grabs = grabs + 1
  local image = held[1]
  print("size", image:getSize())
  image:writePNG("grab.png")
  print("ImageMagick", pixel("grab.png[1x1+160+120]"))
  if grabs == 1 then
    RIRAGfxDevice.setClearColor(1, 0, 0)
    RIRARenderMgr.grabNextFrame(nil, grabbed)
  else
    -- A callback that is no function is reported (if its frame comes before
    -- the game ends) and the frames go on.
    RIRARenderMgr.grabNextFrame(RIRAImage.new(), "not a function")
    RIRACoroutine.new():run(function()
      coroutine.yield()
      coroutine.yield()
      print("frames go on")
      KXVyl.exitGame()
    end)
  end
end

held[1] = RIRAImage.new()
RIRARenderMgr.grabNextFrame(held[1], grabbed)
collectgarbage("collect")
--[[expect-contains]]
size	320	256
ImageMagick	51 102 153
size	320	256
ImageMagick	255 0 0
frames go on
