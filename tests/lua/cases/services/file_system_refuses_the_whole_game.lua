--[[shell]]
mkdir -p a/b/game/Data/Scripts a/b/game/Saves
echo saved > a/b/game/Data/save.txt
ln -s ../Data a/b/game/Saves/tolnk
echo script > a/b/game/Data/Scripts/main.lua
echo beside > a/b/beside.txt
echo above > a/above.txt
--[[file: Data/Scripts/main.lua]]
-- The folder the game started in, the working folder and every folder above
-- them, however they are spelt, are refused with an error, and nothing goes.
-- The game works three folders down, so a call that went through would stay
-- inside the case's folder.
local fs = RIRAFileSystem
local start = fs.getWorkingDirectory()
fs.setWorkingDirectory("a/b/game")
local calls = {}
for _, form in ipairs({ "", ".", "./", "\0", "Data/\0", "Data/..", "Data/Scripts/../..", "..", "../..", "../../..",
	"Saves/tolnk/.." }) do
	table.insert(calls, { "deleteDirectory", function() return fs.deleteDirectory(form, true) end })
end
table.insert(calls, { "copy", function() return fs.copy("", "..") end })
table.insert(calls, { "copy", function() return fs.copy(".", "../x") end })
table.insert(calls, { "copy", function() return fs.copy("Data\0", "../x") end })
table.insert(calls, { "rename", function() return fs.rename("..", "../../moved") end })
for _, call in ipairs(calls) do
	local ok, message = pcall(call[2])
	print(call[1], ok, (message:gsub("^[^:]*:%d+: ", "")))
end
print("kept", fs.checkFileExists("Data/save.txt"), fs.checkFileExists("Data/Scripts/main.lua"),
	fs.checkFileExists("../beside.txt"), fs.checkFileExists("../../above.txt"))
print("made nothing", fs.checkPathExists("../x"), fs.checkPathExists("../Data"), fs.checkPathExists("../../../moved"))
-- False means nothing changed: a folder that holds files is kept whole without the flag.
print("without the flag", fs.deleteDirectory("Data", false), fs.checkFileExists("Data/save.txt"))
print("a folder inside", fs.copy("Data", "../copied"), fs.deleteDirectory("../copied", true),
	fs.checkPathExists("../copied"))
-- deleteFile leaves folders, and links to them, where they are; nothing there is no failure.
print("deleteFile deletes files only", fs.deleteFile("Data"), fs.deleteFile("Saves/tolnk"), fs.deleteFile("absent"),
	fs.checkPathExists("Data"), fs.checkPathExists("Saves/tolnk"))
-- Working elsewhere, outside the case's folder, the game's own folder is still refused.
local elsewhere = os.getenv("RIRA_GRAB"):match("^(.*)/[^/]*$")
fs.setWorkingDirectory(elsewhere)
for _, call in ipairs({
	function() return fs.deleteDirectory(start, true) end,
	function() return fs.copy(start, "copied") end,
	function() return fs.rename(start .. "a/b/game/Saves/tolnk/../../../..", "moved") end,
}) do
	local ok, message = pcall(call)
	print(ok, (tostring(message):gsub("^[^:]*:%d+: ", ""):gsub(start:gsub("%p", "%%%0"), "<game>/")))
end
print("game kept", fs.checkFileExists(start .. "a/b/game/Data/save.txt"), fs.checkPathExists("copied"),
	fs.checkPathExists("moved"))
--[[expect]]
deleteDirectory	false	deleteDirectory: refusing "": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	deleteDirectory: refusing ".": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	deleteDirectory: refusing "./": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	bad argument #1 to 'deleteDirectory' (path holds a NUL byte)
deleteDirectory	false	bad argument #1 to 'deleteDirectory' (path holds a NUL byte)
deleteDirectory	false	deleteDirectory: refusing "Data/..": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	deleteDirectory: refusing "Data/Scripts/../..": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	deleteDirectory: refusing "..": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	deleteDirectory: refusing "../..": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	deleteDirectory: refusing "../../..": it is the root, the game's folder, the working folder or a folder holding either
deleteDirectory	false	deleteDirectory: refusing "Saves/tolnk/..": it is the root, the game's folder, the working folder or a folder holding either
copy	false	copy: refusing "": it is the root, the game's folder, the working folder or a folder holding either
copy	false	copy: refusing ".": it is the root, the game's folder, the working folder or a folder holding either
copy	false	bad argument #1 to 'copy' (source holds a NUL byte)
rename	false	rename: refusing "..": it is the root, the game's folder, the working folder or a folder holding either
kept	true	true	true	true
made nothing	false	false	false
without the flag	false	true
a folder inside	true	true	false
deleteFile deletes files only	true	true	true	true	true
false	deleteDirectory: refusing "<game>/": it is the root, the game's folder, the working folder or a folder holding either
false	copy: refusing "<game>/": it is the root, the game's folder, the working folder or a folder holding either
false	rename: refusing "<game>/a/b/game/Saves/tolnk/../../../..": it is the root, the game's folder, the working folder or a folder holding either
game kept	true	false	false
