--[[sanitizer: skip]]
--[[env: QUILLMOOR_SETTINGS_DIR=settings/quillmoor]]
--[[shell]]
cat /sys/class/net/*/address 2>/dev/null | tr -d ':' | tr a-f A-F > addresses.txt || true
--[[file: Data/Scripts/main.lua]]
-- A new installation gets a random id, kept in the settings folder, and no
-- network adapter's hardware address reaches the scripts.
local udid = RIRAEnvironment.udid
print(udid:match("^%x+$") ~= nil and #udid == 12 and udid == udid:upper())
print(assert(io.open("settings/quillmoor/udid")):read("*l") == udid)
for address in io.lines("addresses.txt") do
  if address == udid then print("hardware address published: " .. address) end
end
--[[expect]]
true
true
