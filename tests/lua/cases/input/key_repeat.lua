--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
-- A held key repeats as more presses of the same key, down = true each time,
-- and ends with one release; a script that wants only the first press keeps
-- its own record of the keys it saw go down.
RIRASim.openWindow("keys", 640, 480)
local keyboard = RIRAInputMgr.device.keyboard
local held = {}
keyboard:setCallback(function(key, down)
  if key == 122 then
    io.open("focused", "w"):close()
  elseif down then
    print("down", key, held[key] and "again" or "first", keyboard:keyDown(key), keyboard:keyIsDown(key))
    if held[key] then
      keyboard:setCallback(function(key, down)
        if not down then
          print("up", key, keyboard:keyUp(key), keyboard:keyIsDown(key))
          io.open("released", "w"):close()
        end
      end)
      io.open("repeated", "w"):close()
    end
    held[key] = true
  end
end)
--[[drive]]
window=$(xdotool search --sync --name Quillmoor | head -1)
xdotool windowfocus --sync "$window"
until [ -e focused ]; do xdotool key z; sleep 0.2; done
# The test display never repeats keys by itself; this run wants it to.
xset r rate 100 30
xdotool keydown b
while [ ! -e repeated ]; do sleep 0.05; done
xdotool keyup b
while [ ! -e released ]; do sleep 0.05; done
xdotool key alt+F4
--[[expect]]
down	98	first	true	true
down	98	again	true	true
up	98	true	false
