--[[sanitizer: skip]]
--[[shell]]
printf 'saved by the shell' | gzip > packed.gz
--[[file: Data/Scripts/main.lua]]
-- Buffers load and save off the main thread and call back with whether the
-- file work succeeded; the callbacks come in the order of the calls.
RIRASim.openWindow("async files", 160, 120)
local buffer = RIRADataBuffer.new()
buffer:setString("first")
local pending = 4
local function finished(label)
	return function(data, ok)
		print(label, ok, data:getString())
		pending = pending - 1
		if pending == 0 then
			local check = RIRADataBuffer.new()
			print("saves", check:load("out/one.txt") and check:getString(), check:load("out/two.txt") and check:getString())
			io.stdout:flush()
			KXVyl.exitGame()
		end
	end
end
buffer:saveAsync("out/one.txt"):setCallback(finished("save one"))
buffer:saveAsync("out/two.txt"):setCallback(finished("save two"))
buffer:loadAsync("missing.txt"):setCallback(finished("load missing"))
local packed = RIRADataBuffer.new()
packed:loadAsync("packed.gz"):setCallback(function(data, ok)
	print("load gzip", ok, data:inflate(31), data:getString())
	finished("after gzip")(data, ok)
end)
--[[expect]]
save one	true	first
save two	true	first
load missing	false	first
load gzip	true	true	saved by the shell
after gzip	true	saved by the shell
saves	first	first
