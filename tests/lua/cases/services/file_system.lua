--[[shell]]
mkdir -p tree/sub outside packed/inner
echo one > tree/a.txt
echo two > tree/sub/b.txt
echo keep > outside/precious.txt
ln -s "$PWD/outside" tree/link
ln -s "$PWD/outside/precious.txt" tree/sub/filelink
echo packed > packed/inner/c.txt
(cd packed && zip -q -r ../pack.zip inner)
mkdir empty
echo old > old.txt
echo new > new.txt
touch -d '2020-01-01 10:00:00' old.txt
touch -d '2021-06-01 10:00:00' new.txt
touch -d '2021-06-01 10:00:00' same.txt
--[[file: Data/Scripts/main.lua]]
-- Listings come in the order the folder gives them: sorted here. A link to a
-- folder is no sub-folder to walk; copies and deletes leave links' targets alone.
local function sorted(list)
	if not list then return "nothing" end
	table.sort(list)
	return "[" .. table.concat(list, " ") .. "]"
end
local fs = RIRAFileSystem
local start = fs.getWorkingDirectory()
print("files", sorted(fs.listFiles("tree")), "dirs", sorted(fs.listDirectories("tree")))
print("empty", sorted(fs.listFiles("empty")), "missing", sorted(fs.listFiles("missing")))
print("here", sorted(fs.listDirectories()))
print("working directory kept", fs.getWorkingDirectory() == start)

print("copy", fs.copy("tree", "copied"), sorted(fs.listFiles("copied/sub")), sorted(fs.listDirectories("copied")))
print("not empty", fs.deleteDirectory("copied"), fs.checkPathExists("copied"))
print("delete", fs.deleteDirectory("tree", true), fs.checkPathExists("tree"), fs.checkFileExists("outside/precious.txt"))
print("nothing there", fs.deleteDirectory("tree"), fs.deleteDirectory("old.txt"), fs.deleteFile("missing.txt"))

print("mount", fs.mountVirtualDirectory("virtual", "pack.zip"), fs.checkFileExists("virtual/inner/c.txt"))
print("in the pack", sorted(fs.listFiles("virtual/inner/")), sorted(fs.listDirectories("virtual")))
print("unmount", fs.unmountVirtualDirectory("pack.zip"), fs.checkFileExists("virtual/inner/c.txt"))

print("newer", fs.isFileNewer("old.txt", "new.txt"), fs.isFileNewer("new.txt", "old.txt"),
	fs.isFileNewer("new.txt", "same.txt"), fs.isFileNewer("old.txt", "old.txt"), fs.isFileNewer("old.txt", "missing"))

local dir, file = fs.getAbsoluteDirectoryPath("some/where"), fs.getAbsoluteFilePath("some/where")
print("paths", dir == start .. "some/where/", file == start .. "some/where", fs.getRelativePath(start .. "x/y.txt"))
fs.affirmPath("made/deep/")
print("affirm", fs.checkPathExists("made/deep"), fs.rename("made", "renamed"), fs.checkPathExists("renamed/deep"))
print("enter", fs.setWorkingDirectory("renamed"), fs.getWorkingDirectory() == start .. "renamed/", fs.setWorkingDirectory("nowhere"))
--[[expect]]
files	[a.txt link]	dirs	[sub]
empty	[]	missing	nothing
here	[Data empty outside packed tree]
working directory kept	true
copy	true	[b.txt]	[sub]
not empty	false	true
delete	true	false	true
nothing there	true	true	true
mount	true	true
in the pack	[c.txt]	[inner/]
unmount	true	false
newer	true	false	false	false	false
paths	true	true	x/y.txt
affirm	true	true	true
enter	true	true	false
