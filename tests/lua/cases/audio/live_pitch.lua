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

-- Frames the mixer has captured so far; waiting on them, not on the game's clock,
-- keeps the measured stretches in place however late the mixer runs.
local function capture()
	local file = io.open("capture.wav", "rb")
	local data = file and file:read("*a") or ""
	if file then file:close() end
	return data, math.max(0, math.floor((#data - 44) / 8))
end

local function captured()
	local _, frames = capture()
	return frames
end

-- The first frame of the hum (a level above a quarter of full scale).
local function firstSounding(data, frames)
	local start = 0
	while start < frames and data:byte(44 + start * 8 + 4) % 128 < 62 do start = start + 1 end
	return start
end

local function waitForFrames(count)
	local goal = captured() + count
	while captured() < goal do coroutine.yield() end
end

RIRACoroutine.new():run(function()
	repeat coroutine.yield() until firstSounding(capture()) < captured()
	waitForFrames(24000)
	hum:setPitch(2)
	print("pitch", string.format("%.2f", hum:getPitch()))
	coroutine.yield()
	waitForFrames(28800)
	local data, frames = capture()
	local start = firstSounding(data, frames)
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
