--[[env: QUILLMOOR_AUDIO_CAPTURE=capture.wav]]
--[[shell]]
# One 440 Hz tone as 16-bit PCM, and encoded to MPEG in a bank of each
# layout: the older one loaded compressed (decoded while it plays), the newer
# one decoded at load, and the newer one again streamed.
sox -n -r 48000 -c 1 -b 16 tone.wav synth 0.5 sine 440 gain -6.0206
cat > banks.json <<EOF
[{"layout": "fsb4", "format": "mpeg", "out": "old.fsb", "samples": [{"wav": "tone.wav", "name": "tone"}]},
 {"layout": "fsb5", "format": "mpeg", "out": "new.fsb", "samples": [{"wav": "tone.wav", "name": "tone"}]},
 {"layout": "fsb5", "format": "mpeg", "out": "streamed.fsb", "samples": [{"wav": "tone.wav", "name": "tone"}]},
 {"layout": "fsb5", "format": "pcm16", "out": "pcm.fsb", "samples": [{"wav": "tone.wav", "name": "tone"}]}]
EOF
python3 "$RIRA_SOURCE_DIR/sound_events/kit/tests/bank_writer.py" banks.json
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
# Each sound of the capture after the first (the PCM source): its pitch within
# 1% of 440 Hz and its level within 1 dB of the source's. A streamed sound may
# starve for a block or more on a busy machine and resume where it stopped, so
# pitch and level are taken over its sounding runs, gaps left out.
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

source = None
for first, last in runs(0, len(left), 4800):
    cycles, frames, energy, count = 0, 0, 0.0, 0
    for begin, end in runs(first + 4800, last - 4800, 48):
        run = left[begin:end]
        ups = [i for i in range(1, len(run)) if run[i - 1] < 0.0 <= run[i]]
        if len(ups) > 1:
            cycles, frames = cycles + len(ups) - 1, frames + ups[-1] - ups[0]
        energy, count = energy + sum(s * s for s in run), count + len(run)
    pitch = cycles * 48000.0 / frames
    rms = math.sqrt(energy / count)
    if source is None:
        source = rms
        continue
    level = 20 * math.log10(rms / source)
    print(abs(pitch - 440) < 4.4, abs(level) < 1.0, round(pitch), round(level, 1))
EOF
--[[file: Data/Scripts/main.lua]]
print("init", RIRAAudioEventMgr.init({}))
print("load", RIRAAudioEventMgr.loadProject("mpeg.fev"))
RIRASim.openWindow("audio", 320, 240)

local function wait(seconds)
	local elapsed = 0
	while elapsed < seconds do elapsed = elapsed + coroutine.yield() end
end

RIRACoroutine.new():run(function()
	print("pcm", RIRAAudioEventMgr.playEvent2D("mpeg/main/pcm"):isValid())
	wait(0.7)
	print("old", RIRAAudioEventMgr.playEvent2D("mpeg/main/old"):isValid())
	wait(0.7)
	print("new", RIRAAudioEventMgr.playEvent2D("mpeg/main/new"):isValid())
	wait(0.7)
	print("streamed", RIRAAudioEventMgr.playEvent2D("mpeg/main/streamed"):isValid())
	wait(0.7)
	os.execute("python3 measure.py capture.wav > measured.txt")
	for line in io.lines("measured.txt") do
		io.stderr:write(line, "\n")
		print((line:gsub(" %-?[%d.]+", "")))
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
True True
True True
True True
