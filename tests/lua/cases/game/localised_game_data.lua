--[[sanitizer: skip]]
--[[shell]]
mkdir -p Data/Scripts Win/Munged/Text Win/Munged/Localized/fr/Text Win/Munged/Anims Win/Munged/Localized/fr/Anims
echo plain > Win/Munged/Text/hello.txt
echo bonjour > Win/Munged/Localized/fr/Text/hello.txt
writer="$RIRA_SOURCE_DIR/game/tests/gamedata_writer.py"
echo '{"joints": [{"joint": 0, "curves": [{"attr": 1, "constant": 1.0}]}]}' > walk.json
python3 "$writer" anm walk.json Win/Munged/Anims/walk.anm
echo '{"joints": [{"name": "root"}]}' > hero.json
python3 "$writer" rig hero.json Win/Munged/Localized/fr/Anims/hero.rig
python3 "$writer" rig hero.json bad.rig --size-delta 1
--[[file: Data/Scripts/config.lua]]
--[[file: Data/Scripts/main.lua]]
local function firstLine(path)
  local file = io.open(path)
  if not file then return nil end
  local line = file:read("*l")
  file:close()
  return line
end

print(firstLine("Win/Munged/Text/hello.txt"))
KXVyl.setLanguageCode("fr")
print(firstLine("Win/Munged/Text/hello.txt"))
-- Not a language tag: refused, French stays.
KXVyl.setLanguageCode("../..")
print(firstLine("Win/Munged/Text/hello.txt"))

-- Only the French rig exists.
local rig = KXRigData.new()
rig:load("Win/Munged/Anims/hero.rig")
print(rig:isLoaded(), rig:loadSucceeded())
local anim = KXAnimData.new()
anim:loadAsync("Win/Munged/Anims/walk.anm")
print(anim:sync(), anim:loadSucceeded())
local bad = KXRigData.new()
bad:loadAsync("bad.rig")
print(bad:sync(), bad:isLoaded())
print(KXAnimData.new():sync())

KXVyl.setLanguageCode()
local missing = KXRigData.new()
missing:load("Win/Munged/Anims/hero.rig")
print(missing:isLoaded(), missing:loadSucceeded())
--[[expect]]
plain
bonjour
bonjour
true	true
true	true
false	true
false
true	false
