--[[shell]]
convert -size 8x8 xc:'#ff0000' red.png
convert -size 8x4 xc:'#00ff00' green.png && gzip green.png
convert -size 4x4 xc:'#0000ff' blue.png
printf 'not a picture at all' > junk.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Textures loaded from ImageMagick's files, at once and on the worker
-- threads, drawn by a textured quad mesh on a prop and read back at the
-- window's centre.
local frames = dofile("frames.lua")
local prop = frames.openTexturedWindow()
local centre = frames.centreColor

RIRACoroutine.new():run(function()
  local red = RIRATexture.new()
  print("before", red:getSize())
  red:load("red.png")
  print("png", red:getCompression(), red:isLoaded(), red:loadSucceeded(), red:getSize())
  prop:setTexture(red)
  print("drawn", centre())

  local green = RIRATexture.new()
  green:loadAsync("green.png.gz")
  green:loadAsync("red.png")
  print("waiting", green:isLoaded())
  while not green:isLoaded() do coroutine.yield() end
  print("gzip", green:loadSucceeded(), green:getSize())
  prop:setTexture(green)
  print("drawn", centre())

  print("by name", prop:setTexture("blue.png"):getSize())
  print("drawn", centre())

  for _, name in ipairs({ "missing.png", "junk.png" }) do
    local texture = RIRATexture.new()
    texture:loadAsync(name)
    while not texture:isLoaded() do coroutine.yield() end
    print(name, texture:loadSucceeded())
  end
  local missing = RIRATexture.new()
  missing:load("missing.png")
  print("missing", missing:getSize())
  KXVyl.exitGame()
end)
--[[expect]]
before	0	0
png	0	true	true	8	8
drawn	255 0 0
waiting	false
gzip	true	8	4
drawn	0 255 0
by name	4	4
drawn	0 0 255
missing.png	false
junk.png	false
missing	0	0
