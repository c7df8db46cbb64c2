--[[sanitizer: skip]]
--[[env: QUILLMOOR_SETTINGS_DIR=settings]]
--[[shell]]
mkdir settings
echo 0A1B2C3D4E5F > settings/udid
--[[file: Data/Scripts/main.lua]]
print(RIRAEnvironment.udid)
--[[expect]]
0A1B2C3D4E5F
