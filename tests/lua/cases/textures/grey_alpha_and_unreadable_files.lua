--[[shell]]
convert -size 8x8 xc:'graya(100%,1)' -define png:color-type=4 -define png:bit-depth=8 white.png
printf 'not a picture at all' > junk.png
--[[lib: frames.lua]]
--[[file: Data/Scripts/main.lua]]
-- Grey with alpha (white-on-transparent art as ImageMagick writes it) draws
-- in its own colour; a file that cannot be read is named on the standard
-- error stream, with the cause, and gives no texture.
local frames = dofile("frames.lua")
local prop = frames.openTexturedWindow()

RIRACoroutine.new():run(function()
  print("grey with alpha", prop:setTexture("white.png"):getSize())
  print("drawn", frames.centreColor())
  print("missing", prop:setTexture("nothere.png"))
  RIRATexture.new():load("junk.png")
  RIRAImage.new():load("absent.png")
  RIRAFont.new():load("absent.fnt")
  RIRAAudioEventMgr.init({})
  print("sound project", RIRAAudioEventMgr.loadProject("absent.fev"))
  KXVyl.exitGame()
end)
--[[expect]]
grey with alpha	8	8
drawn	255 255 255
missing
sound project	false
--[[expect-stderr-contains]]
Cannot read the texture "nothere.png": no such file
junk.png": not an image the engine can decode
Cannot read the image "absent.png": no such file
Cannot read the font "absent.fnt": no such file
Cannot read the sound project "absent.fev": 
