--[[sanitizer: skip]]
--[[env: QUILLMOOR_AUDIO_CAPTURE=capture.wav]]
--[[shell]]
python3 "$RIRA_SOURCE_DIR/audio-events/tests/write_fixtures.py" made > /dev/null 2>&1
mv made/packed/audio.pck . && rm -rf made
--[[file: Data/Scripts/main.lua]]
-- A playing hum (440 Hz, looping) is raised an octave; the capture hears it at 880 Hz.
print("init", RIRAAudioEventMgr.init({}))
print("load", RIRAAudioEventMgr.loadProject("audio.fev"))
RIRASim.openWindow("audio", 320, 240)
local hum = RIRAAudioEventMgr.playEvent2D("audio/main/hum")

-- The left channel of the capture (32-bit float stereo after a 44-byte header) in
-- frames; a sample's sign is the top bit of its last byte.
local function negative(data, frame)
	return data:byte(44 + frame * 8 + 4) >= 128
end

local function frequency(data, first, last)
	local rises = 0
	for frame = first + 1, last do
		if negative(data, frame - 1) and not negative(data, frame) then rises = rises + 1 end
	end
	return rises * 48000 / (last - first)
end

local function waitFor(seconds)
	local elapsed = 0
	while elapsed < seconds do elapsed = elapsed + coroutine.yield() end
end

RIRACoroutine.new():run(function()
	waitFor(0.5)
	hum:setPitch(2)
	print("pitch", string.format("%.2f", hum:getPitch()))
	waitFor(0.6)
	local file = io.open("capture.wav", "rb")
	local data = file:read("*a")
	file:close()
	local frames = math.floor((#data - 44) / 8)
	local start = 0
	while start < frames and data:byte(44 + start * 8 + 4) % 128 < 62 do start = start + 1 end
	local before = frequency(data, start + 2400, start + 12000)
	local after = frequency(data, frames - 14400, frames - 4800)
	print("before", math.abs(before - 440) < 20)
	print("after", math.abs(after - 880) < 40)
	KXVyl.exitGame()
end)
--[[expect]]
init	true
load	true
pitch	0.25
before	true
after	true
