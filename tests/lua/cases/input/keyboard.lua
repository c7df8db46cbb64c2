--[[sanitizer: skip]]
--[[file: Data/Scripts/main.lua]]
RIRASim.openWindow("keys", 640, 480)
local keyboard = RIRAInputMgr.device.keyboard
-- A z tells the driver that keys arrive (the window has the focus); Escape
-- ends the listening and tells the driver, which then sends the quit chord.
keyboard:setCallback(function(key, down)
  if key == 122 then
    io.open("focused", "w"):close()
    return
  end
  print("key", key, down, keyboard:keyIsDown(key))
  if key == 27 and not down then
    keyboard:setCallback(nil)
    io.open("heard-all", "w"):close()
  end
end)
--[[drive]]
window=$(xdotool search --sync --name Quillmoor | head -1)
xdotool windowfocus --sync "$window"
# Keys pressed before the engine sees the focus may arrive twice: tap z until
# one arrives.
until [ -e focused ]; do xdotool key z; sleep 0.2; done
xdotool keydown shift keydown a keyup a keyup shift
xdotool keydown shift keydown a keyup shift keyup a
xdotool key a 1 shift+1 Return F1 Left Up Right Down Delete KP_Enter Home KP_Begin Escape
while [ ! -e heard-all ]; do sleep 0.05; done
xdotool key alt+F4
--[[expect]]
key	256	true	true
key	65	true	true
key	65	false	false
key	256	false	false
key	256	true	true
key	65	true	true
key	256	false	false
key	65	false	false
key	97	true	true
key	97	false	false
key	49	true	true
key	49	false	false
key	256	true	true
key	49	true	true
key	256	false	false
key	49	false	false
key	13	true	true
key	13	false	false
key	259	true	true
key	259	false	false
key	271	true	true
key	271	false	false
key	272	true	true
key	272	false	false
key	273	true	true
key	273	false	false
key	274	true	true
key	274	false	false
key	27	true	true
key	27	false	false
