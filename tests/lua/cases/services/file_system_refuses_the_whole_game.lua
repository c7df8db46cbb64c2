--[[shell]]
mkdir -p a/b/game/Data/Scripts
echo saved > a/b/game/Data/save.txt
echo script > a/b/game/Data/Scripts/main.lua
echo beside > a/b/beside.txt
echo above > a/above.txt
--[[file: Data/Scripts/main.lua]]
-- The game's folder and every folder above it, however they are spelt, are
-- refused with an error, and nothing goes. The game works three folders down,
-- so a call that went through would stay inside the case's folder.
local fs = RIRAFileSystem
fs.setWorkingDirectory("a/b/game")
local calls = {}
for _, form in ipairs({ "", ".", "./", "\0", "Data/\0", "Data/..", "Data/Scripts/../..", "..", "../..", "../../.." }) do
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
--[[expect]]
deleteDirectory	false	deleteDirectory: refusing "": it is the root, the working folder or a folder holding it
deleteDirectory	false	deleteDirectory: refusing ".": it is the root, the working folder or a folder holding it
deleteDirectory	false	deleteDirectory: refusing "./": it is the root, the working folder or a folder holding it
deleteDirectory	false	bad argument #1 to 'deleteDirectory' (path holds a NUL byte)
deleteDirectory	false	bad argument #1 to 'deleteDirectory' (path holds a NUL byte)
deleteDirectory	false	deleteDirectory: refusing "Data/..": it is the root, the working folder or a folder holding it
deleteDirectory	false	deleteDirectory: refusing "Data/Scripts/../..": it is the root, the working folder or a folder holding it
deleteDirectory	false	deleteDirectory: refusing "..": it is the root, the working folder or a folder holding it
deleteDirectory	false	deleteDirectory: refusing "../..": it is the root, the working folder or a folder holding it
deleteDirectory	false	deleteDirectory: refusing "../../..": it is the root, the working folder or a folder holding it
copy	false	copy: refusing "": it is the root, the working folder or a folder holding it
copy	false	copy: refusing ".": it is the root, the working folder or a folder holding it
copy	false	bad argument #1 to 'copy' (source holds a NUL byte)
rename	false	rename: refusing "..": it is the root, the working folder or a folder holding it
kept	true	true	true	true
made nothing	false	false	false
without the flag	false	true
a folder inside	true	true	false
