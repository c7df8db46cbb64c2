--[[env: QUILLMOOR_AUDIO_CAPTURE=capture.wav]]
--[[shell]]
# One 440 Hz tone as 16-bit PCM, and encoded to MPEG in a bank of each
# layout: the older one loaded compressed (decoded while it plays), the newer
# one decoded at load, and the newer one again streamed.
sox -n -r 48000 -c 1 -b 16 tone.wav synth 0.5 sine 440 gain -6.0206
cat > banks.json <<EOF
[{"layout": "fsb4", "format": "mpeg", "out": "old.fsb", "samples": [{"wav": "tone.wav", "name": "tone"}]},
 {"layout": "fsb5", "format": "mpeg", "out": "new.fsb", "samples": [{"wav": "tone.wav", "name": "tone"}]},
 {"layout": "fsb5", "format": "pcm16", "out": "pcm.fsb", "samples": [{"wav": "tone.wav", "name": "tone"}]}]
EOF
python3 "$RIRA_SOURCE_DIR/sound_events/kit/tests/bank_writer.py" banks.json
cp new.fsb streamed.fsb
cat > projects.json <<EOF
{"mpeg": {"container": "riff", "version": "0x450000", "name": "mpeg",
  "banks": [{"name": "old", "mode": "0x200"}, {"name": "new", "mode": "0x100"}, {"name": "pcm", "mode": "0x100"},
            {"name": "streamed", "mode": "0x80", "max_streams": 2}],
  "sounddef_properties": [{}],
  "sounddefs": [{"name": "old", "entries": [{"bank": "old", "subsound": 0}]},
                {"name": "new", "entries": [{"bank": "new", "subsound": 0}]},
                {"name": "pcm", "entries": [{"bank": "pcm", "subsound": 0}]},
                {"name": "streamed", "entries": [{"bank": "streamed", "subsound": 0}]}],
  "groups": [{"name": "main", "events": [
    {"name": "old", "mode": "0x8", "sound": {"definition": "old", "play_mode": 1}},
    {"name": "new", "mode": "0x8", "sound": {"definition": "new", "play_mode": 1}},
    {"name": "pcm", "mode": "0x8", "sound": {"definition": "pcm", "play_mode": 1}},
    {"name": "streamed", "mode": "0x8", "sound": {"definition": "streamed", "play_mode": 1}}]}]}}
EOF
python3 "$RIRA_SOURCE_DIR/sound_events/events/tests/evproj_writer.py" --table projects.json . > /dev/null
# Each tone after the first (the PCM source), within the stretch of the
# capture the game names for it: its pitch within 1% of 440 Hz and its level
# within 1 dB of the source's. A streamed sound may starve for a block or more
# on a busy machine and resume where it stopped, so pitch and level are taken
# over its sounding runs, gaps left out. Each line says what was measured.
cat > measure.py <<'EOF'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"data") + 8
left = struct.unpack("<%df" % ((len(data) - at) // 4), data[at:at + (len(data) - at) // 4 * 4])[0::2]

def runs(first, last, gap):
    found, start, quiet = [], None, 0
    for i in range(first, last):
        if abs(left[i]) > 0.01:
            start = i if start is None else start
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet > gap:
                found.append((start, i - quiet + 1))
                start = None
    if start is not None:
        found.append((start, last - quiet))
    return found

def measure(first, last):
    """Pitch and level with what they were read over, or no pitch and level and why."""
    sounding = runs(first, min(last, len(left)), 4800)
    if not sounding:
        return None, "no sound in captured frames %d..%d of %d" % (first, last, len(left))
    begin, end = sounding[0][0], sounding[-1][1]
    inner = runs(begin + 4800, end - 4800, 48)
    cycles, frames, energy, count = 0, 0, 0.0, 0
    for a, b in inner:
        run = left[a:b]
        ups = [i for i in range(1, len(run)) if run[i - 1] < 0.0 <= run[i]]
        if len(ups) > 1:
            cycles, frames = cycles + len(ups) - 1, frames + ups[-1] - ups[0]
        energy, count = energy + sum(s * s for s in run), count + len(run)
    seen = "sounding in frames %d..%d of %d..%d, %d runs inside" % (begin, end, first, last, len(inner))
    if not frames or not count:
        return None, "too short to measure, " + seen
    return (cycles * 48000.0 / frames, math.sqrt(energy / count)), seen

source = None
for span in sys.argv[2:]:
    name, first, last = span.split(":")
    found, seen = measure(int(first), int(last))
    if source is None:
        source = found
        print("%s reference | %s%s" % (name, "pitch %.1f Hz, rms %.4f, " % found if found else "", seen))
    elif not found or not source:
        print("%s False False | %s" % (name, seen if source else "no reference, " + seen))
    else:
        pitch, level = found[0], 20 * math.log10(found[1] / source[1])
        print("%s %s %s | pitch %.1f Hz, level %+.2f dB, %s" % (name, abs(pitch - 440) < 4.4, abs(level) < 1.0,
                                                                  pitch, level, seen))
EOF
--[[file: Data/Scripts/main.lua]]
print("init", RIRAAudioEventMgr.init({}))
print("load", RIRAAudioEventMgr.loadProject("mpeg.fev"))
RIRASim.openWindow("audio", 320, 240)

-- Frames the mixer has captured so far (32-bit float stereo after a 44-byte
-- header). The tones follow each other on the mixer's clock, not the game's:
-- a mixer that runs late on a busy machine neither overlaps them nor has the
-- last one cut short.
local function captured()
	local file = io.open("capture.wav", "rb")
	if not file then return 0 end
	local size = file:seek("end")
	file:close()
	return math.max(0, math.floor((size - 44) / 8))
end

-- Plays a tone, waits for its end and a fifth of a second of quiet after it,
-- and names the stretch of the capture that holds it.
local function play(name)
	local first = captured()
	local event = RIRAAudioEventMgr.playEvent2D("mpeg/main/" .. name)
	print(name, event:isValid())
	while event:isValid() do coroutine.yield() end
	local last = captured() + 9600
	while captured() < last do coroutine.yield() end
	io.stderr:write(name, " played within captured frames ", first, "..", last, "\n")
	return " " .. name .. ":" .. first .. ":" .. last
end

RIRACoroutine.new():run(function()
	local spans = play("pcm") .. play("old") .. play("new") .. play("streamed")
	os.execute("python3 measure.py capture.wav" .. spans .. " > measured.txt")
	for line in io.lines("measured.txt") do
		io.stderr:write(line, "\n")
		if not line:find(" reference ", 1, true) then print((line:gsub(" |.*", ""))) end
	end
	KXVyl.exitGame()
end)
--[[expect]]
init	true
load	true
pcm	true
old	true
new	true
streamed	true
old True True
new True True
streamed True True
