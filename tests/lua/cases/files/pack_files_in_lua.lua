--[[sanitizer: skip]]
--[[shell]]
mkdir -p Scripts/lib
cat > Scripts/main.lua <<'LUA'
package.path = "Data/Scripts/lib/?.lua;" .. package.path
print(require("greeting").text)

-- Letter case of pack paths does not matter; writing into a pack fails cleanly.
print(io.open("DATA/scripts/LIB/Greeting.LUA", "r") ~= nil)
local file, message = io.open("Data/Scripts/numbers.txt", "w")
print(file, message ~= nil)

for line in io.lines("Data/Scripts/numbers.txt") do io.write("[", line, "]") end
print()
local numbers = assert(io.open("Data/Scripts/numbers.txt"))
print(numbers:read("*n", "*n"))
print(numbers:read("*l"))
print(numbers:read("*n"), numbers:read(3), numbers:seek("cur"))
print(numbers:seek("set", 2), numbers:read("*l"))
print(numbers:seek("end"), numbers:read("*a"), numbers:read("*l"))
numbers:close()
print(dofile("Data/Scripts/lib/value.lua"), loadfile("Data/Scripts/lib/value.lua")())
LUA
cat > Scripts/lib/greeting.lua <<'LUA'
return { text = "hello from a module in the pack" }
LUA
echo 'return 42' > Scripts/lib/value.lua
printf '10 20.5 rest\n-3e2xyz\n' > Scripts/numbers.txt
zip -q -r data.pck Scripts
rm -r Scripts
--[[expect]]
hello from a module in the pack
true
nil	true
[10 20.5 rest][-3e2xyz]
10	20.5
 rest
-300	xyz	20
2	 20.5 rest
21		nil
42	42
