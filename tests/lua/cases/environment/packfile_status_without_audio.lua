--[[sanitizer: skip]]
--[[shell]]
mkdir -p Scripts
echo 'print("packfileStatus", RIRAEnvironment.packfileStatus)' > Scripts/main.lua
echo 'local f = io.open("Data/hello.txt") print(f:read("*l")) f:close()' >> Scripts/main.lua
echo 'from the pack' > hello.txt
zip -q -r data.pck Scripts hello.txt
echo p > p.txt && zip -q pdata.pck p.txt
rm -r Scripts p.txt hello.txt
--[[expect]]
packfileStatus	nil
from the pack
