--[[shell]]
mkdir -p Scripts
cat > Scripts/main.lua <<'LUA'
-- Reading the rest of a pack entry with "*a": from its start, after a part
-- was read, after a pushed-back character, and once at its end.
local function check(path)
  local expected = {}
  for line in io.lines(path) do expected[#expected + 1] = line .. "\n" end
  expected = table.concat(expected)
  local file = assert(io.open(path, "rb"))
  local whole = file:read("*a")
  print(path, #whole, whole == expected, file:read("*a") == "", file:read("*l"))
  file:seek("set", 0)
  local head = file:read(5)
  print(head .. file:read("*all") == expected)
  file:seek("set", 3)
  local number = file:read("*n")
  local at = file:seek("cur")
  print(number, at, file:read("*a") == expected:sub(at + 1))
  file:close()
end
check("Data/Scripts/big.txt")
check("Data/Scripts/small.txt")
check("Data/Scripts/stored.txt")
local file = assert(io.open("Data/Scripts/big.txt"))
print(pcall(file.read, file, "*x"))
file:close()
print(pcall(file.read, file, "*a"))
LUA
# Lines that deflate well, long enough to stream from the pack.
seq -f "%05g 0123456789 the quick brown fox" 1 4000 > Scripts/big.txt
printf '12 3456789\nend\n' > Scripts/small.txt
seq -f "%05g stored" 1 2000 > Scripts/stored.txt
zip -q -r data.pck Scripts -x Scripts/stored.txt
zip -q -0 data.pck Scripts/stored.txt
rm -r Scripts
--[[expect]]
Data/Scripts/big.txt	148000	true	true	nil
true
1	5	true
Data/Scripts/small.txt	15	true	true	nil
true
3456789	10	true
Data/Scripts/stored.txt	26000	true	true	nil
true
1	5	true
false	bad argument #2 to '?' (invalid format)
false	attempt to use a closed file
