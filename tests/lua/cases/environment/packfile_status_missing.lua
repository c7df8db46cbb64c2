--[[sanitizer: skip]]
--[[shell]]
echo p > p.txt && zip -q pdata.pck p.txt
echo a > a.txt && zip -q audio.pck a.txt
rm p.txt a.txt
--[[file: Data/Scripts/main.lua]]
-- Without "data.pck" the packs are not all there.
print("packfileStatus", RIRAEnvironment.packfileStatus)
--[[expect]]
packfileStatus	nil
