--[[sanitizer: skip]]
--[[shell]]
echo 'print("packfileStatus", RIRAEnvironment.packfileStatus)' > main.lua
mkdir -p Scripts && mv main.lua Scripts/
zip -q -r data.pck Scripts
echo p > p.txt && zip -q pdata.pck p.txt
echo a > a.txt && zip -q audio.pck a.txt
rm -r Scripts p.txt a.txt
--[[expect]]
packfileStatus	true
