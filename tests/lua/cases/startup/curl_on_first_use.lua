-- libcurl is loaded by the first call that needs it, not with the program; the
-- calls the module makes then reach it, and so do the HTTP tasks.
--[[file: Data/Scripts/main.lua]]
local function curlLoaded()
  for line in io.lines("/proc/self/maps") do
    if line:find("libcurl", 1, true) then return true end
  end
  return false
end
local task = RIRAHttpTask.new()
print("loaded at start", curlLoaded(), task:getClassName())
print(curl.escape("a b"), curl.unescape("a%20b"))
print("loaded once used", curlLoaded())
local chunks = {}
local easy = curl.easy_init()
easy:setopt(curl.OPT_URL, "file://" .. lfs.currentdir() .. "/Data/Scripts/main.lua")
easy:setopt(curl.OPT_WRITEFUNCTION, function(text, length) chunks[#chunks + 1] = text return length end)
print(easy:perform())
print((table.concat(chunks):match("^[^\n]*")))
--[[expect]]
loaded at start	false	RIRAHttpTaskCurl
a%20b	a b
loaded once used	true
0	nil
local function curlLoaded()
