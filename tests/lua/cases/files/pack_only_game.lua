--[[sanitizer: skip]]
--[[shell]]
mkdir -p Scripts
cat > Scripts/config.lua <<'LUA'
print("config from the pack")
LUA
cat > Scripts/main.lua <<'LUA'
local input = assert(io.open("Data/Scripts/payload.bin", "rb"))
local data = input:read("*a")
input:close()
print(#data, crypto.digest("md5", data))
local output = assert(io.open("copy.bin", "wb"))
output:write(data)
output:close()
local copy = assert(io.open("copy.bin", "rb")):read("*a")
print(copy == data)
LUA
python3 -c "
import sys
sys.stdout.buffer.write(bytes((i*131 + (i>>7)*17 + (i*i>>5)) & 255 for i in range(10000)))" > Scripts/payload.bin
zip -q -r data.pck Scripts
rm -r Scripts
--[[expect]]
config from the pack
10000	6902e1e35eeea48087b84a4fb0cad71f
true
