-- Rendered frames for the Lua cases: a case takes this file with a
-- `lib: frames.lua` section and loads it with dofile.
local frames = { image = RIRAImage.new() }

-- From a coroutine: waits until the next frame is rendered; `frames.image`
-- then holds its picture. Every call lets the simulation update at least once.
function frames.grab()
  local done = false
  RIRARenderMgr.grabNextFrame(frames.image, function() done = true end)
  while not done do coroutine.yield() end
  return frames.image
end

return frames
