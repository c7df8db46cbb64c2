--[[shell]]
mkdir -p game/keep
echo precious > game/keep/file.txt
echo other > game/other.txt
--[[file: Data/Scripts/main.lua]]
-- A missing path would mean the whole working folder: the calls that change
-- or remove files refuse it, naming the argument. The game works one folder
-- down, so a call that went through would stay inside the case's folder.
local fs = RIRAFileSystem
fs.setWorkingDirectory("game")
local calls = {
	{ "deleteDirectory", function() return fs.deleteDirectory(nil, true) end },
	{ "deleteFile", function() return fs.deleteFile(false) end },
	{ "copy", function() return fs.copy(nil, "../copied") end },
	{ "copy", function() return fs.copy("other.txt") end },
	{ "rename", function() return fs.rename(nil, "../renamed") end },
	{ "rename", function() return fs.rename("other.txt", {}) end },
}
for _, call in ipairs(calls) do
	local ok, message = pcall(call[2])
	print(call[1], ok, (tostring(message):gsub("^.-bad argument", "bad argument")))
end
print("kept", fs.checkFileExists("keep/file.txt"), fs.checkFileExists("other.txt"),
	fs.checkPathExists("../copied"), fs.checkPathExists("../renamed"))
print("strings still work", fs.copy("other.txt", "copy.txt"), fs.rename("copy.txt", "moved.txt"),
	fs.deleteFile("moved.txt"), fs.checkFileExists("moved.txt"))
--[[expect]]
deleteDirectory	false	bad argument #1 to 'deleteDirectory' (path: string expected, got nil)
deleteFile	false	bad argument #1 to 'deleteFile' (path: string expected, got boolean)
copy	false	bad argument #1 to 'copy' (source: string expected, got nil)
copy	false	bad argument #2 to 'copy' (destination: string expected, got no value)
rename	false	bad argument #1 to 'rename' (old path: string expected, got nil)
rename	false	bad argument #2 to 'rename' (new path: string expected, got table)
kept	true	true	false	false
strings still work	true	true	true	false
