--[[sanitizer: skip]]
--[[env: QUILLMOOR_AUDIO_CAPTURE=capture.wav]]
--[[shell]]
# The project and its bank reach the game in audio.pck only.
python3 "$RIRA_SOURCE_DIR/audio-events/tests/write_fixtures.py" made > /dev/null 2>&1
mv made/packed/audio.pck . && rm -rf made
--[[file: Data/Scripts/main.lua]]
print("init", RIRAAudioEventMgr.init({}))
print("load", RIRAAudioEventMgr.loadProject("audio.fev"))
RIRASim.openWindow("audio", 320, 240)
local beep = RIRAAudioEventMgr.playEvent2D("audio/main/beep")
print("beep", beep:isValid(), beep:getName())
print("unknown", select("#", RIRAAudioEventMgr.playEvent2D("audio/main/none")))

-- After a second the beep is over; the capture holds what was mixed.
RIRACoroutine.new():run(function()
	local elapsed = 0
	while elapsed < 1 do elapsed = elapsed + coroutine.yield() end
	print("after", beep:isValid())
	local file = io.open("capture.wav", "rb")
	local data = file:read("*a")
	file:close()
	local sounding = 0
	for i = 101, #data - 3, 4 do
		if data:byte(i + 3) % 128 >= 60 then sounding = sounding + 1 end
	end
	print("heard", sounding > 4800)
	KXVyl.exitGame()
end)
--[[expect]]
init	true
load	true
beep	true	audio/main/beep
unknown	0
after	false
heard	true
