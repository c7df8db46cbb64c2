-- The sample game. It grows with the engine: each subsystem adds a scene here.
print("Quillmoor sample: main script")

local modules = { "lfs", "luasql", "curl", "crypto" }
for _, name in ipairs(modules) do
	print(string.format("  module %-8s %s", name, type(_G[name])))
end
print("  socket   " .. type(require("socket")))
print("  sha1('quillmoor') = " .. crypto.digest("sha1", "quillmoor"))
