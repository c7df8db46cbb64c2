--[[sanitizer: skip]]
--[[file: Data/Scripts/config.lua]]
-- The host's values are there before the configuration script runs.
local env = RIRAEnvironment
print(env.appBuildType, env.appSku)
local program = io.open(env.appInstallDirectory .. "/quillmoor", "rb")
print(env.appInstallDirectory:sub(1, 1), program ~= nil)
print(env.osBrand, env.osVersion ~= "", env.OS_BRAND_LINUX)
print(type(env.hostName), env.hostIP:match("^%d+%.%d+%.%d+%.%d+$") ~= nil, type(env.devmem))
print(env.packfileStatus)
--[[file: Data/Scripts/main.lua]]
--[[expect]]
Release	Steam
/	true
Linux	true	3
string	true	number
nil
