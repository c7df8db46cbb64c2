-- SDL drops a click that follows the window's focus within 10 ms, as a driven click can.
--[[env: SDL_MOUSE_FOCUS_CLICKTHROUGH=1]]
--[[file: Data/Scripts/main.lua]]
RIRASim.openWindow("mouse", 640, 480)
local device = RIRAInputMgr.device
device.pointer:setCallback(function(x, y)
  if x == 100 and y == 50 or x == 300 and y == 200 then print("pointer", x, y) end
end)
for _, name in ipairs { "mouseLeft", "mouseMiddle", "mouseRight", "mouseScrollUp", "mouseScrollDown" } do
  local button = device[name]
  button:setCallback(function(down)
    print(name, down, button:isDown(), device.pointer:getLoc())
    if name == "mouseRight" and not down then io.open("heard-all", "w"):close() end
  end)
end
--[[drive]]
window=$(xdotool search --sync --name Quillmoor | head -1)
xdotool windowfocus --sync "$window"
# The engine reconciles held keys when it sees the focus: let it see it first,
# or a key pressed meanwhile arrives twice.
sleep 1
xdotool mousemove --sync --window "$window" 100 50
xdotool click 1
xdotool click 4
xdotool click 5
xdotool mousemove --sync --window "$window" 300 200
xdotool click 2 click 3
while [ ! -e heard-all ]; do sleep 0.05; done
xdotool key alt+F4
--[[expect]]
pointer	100	50
mouseLeft	true	true	100	50
mouseLeft	false	false	100	50
mouseScrollUp	true	true	100	50
mouseScrollDown	true	true	100	50
pointer	300	200
mouseMiddle	true	true	300	200
mouseMiddle	false	false	300	200
mouseRight	true	true	300	200
mouseRight	false	false	300	200
