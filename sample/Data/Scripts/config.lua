-- Runs before main.lua: the place for settings that the game reads at start.
print("Quillmoor sample: configuration")
