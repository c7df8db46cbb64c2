--[[sanitizer: skip]]
--[[shell]]
mkdir -p Win/Packs scripts/Scripts pdata audio
echo 'print("main from Win/Packs")' > scripts/Scripts/main.lua
(cd scripts && zip -q -r ../Win/Packs/data.pck Scripts)
echo 'from pdata' > pdata/a.txt
echo 'only pdata' > pdata/b.txt
echo 'from audio' > audio/a.txt
echo 'only audio' > audio/c.txt
(cd pdata && zip -q ../pdata.pck a.txt b.txt)
(cd audio && zip -q ../audio.pck a.txt c.txt)
rm -r scripts pdata audio
--[[file: Data/Scripts/config.lua]]
for _, name in ipairs({ "a.txt", "b.txt", "c.txt" }) do
  print(name, assert(io.open(name)):read("*l"))
end
-- Loose files beside packs mounted at the game folder are written, renamed and removed as usual.
local new = assert(io.open("new.txt", "w"))
new:write("written")
new:close()
print(os.rename("new.txt", "renamed.txt"), io.open("renamed.txt"):read("*a"), os.remove("renamed.txt"))
print(io.open("a.txt", "w"))
--[[expect]]
a.txt	from audio
b.txt	only pdata
c.txt	only audio
true	written	true
nil	a.txt: Read-only file system	30
main from Win/Packs
