--[[file: Data/Scripts/main.lua]]
print(type(rira.traceback), type(lfs), type(luasql), type(curl), type(crypto), type(require("socket")), type(require("socket.http")))
print(crypto.digest("sha1", "abc"))
print(crypto.hmac.digest("sha256", "what do ya want for nothing?", "Jefe"))
local d = crypto.digest.new("md5")
d:update("a")
print(d:final("bc"))
print(type(luasql.sqlite3))
--[[expect]]
function	table	table	table	table	table	table
a9993e364706816aba3e25717850c26c9cd0d89d
5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843
900150983cd24fb0d6963f7d28e17f72
function
