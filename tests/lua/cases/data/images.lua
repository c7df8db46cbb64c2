--[[shell]]
convert -size 6x4 gradient:red-blue -depth 8 -define png:color-type=2 picture.png
convert picture.png -quality 90 picture.jpg
head -c 120 picture.png > cut.png
head -c 300 picture.jpg > cut.jpg
head -c 500 /dev/urandom > noise.png
--[[file: Data/Scripts/main.lua]]
-- Pictures load, bad files give empty images, and the game goes on.
for _, name in ipairs({"picture.png", "picture.jpg", "cut.png", "cut.jpg", "noise.png", "missing.png"}) do
	local image = RIRAImage.new()
	image:load(name)
	print(name, image:getSize())
end
local image = RIRAImage.new()
image:load("picture.png", RIRAImage.POW_TWO)
print("padded", image:getSize())
print("top left", image:getRGBA(0, 0))
image:writePNG("written.png")
local again = RIRAImage.new()
again:load("written.png")
print("written", again:compare(image), again:getSize())
print("game goes on")
--[[expect]]
picture.png	6	4
picture.jpg	6	4
cut.png	0	0
cut.jpg	0	0
noise.png	0	0
missing.png	0	0
padded	8	4
top left	1	0	0	1
written	true	8	4
game goes on
