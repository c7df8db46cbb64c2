--[[sanitizer: skip]]
--[[shell]]
# Reads a grid's "mData" the way any tool would: base64, raw inflate,
# little-endian 32-bit words.
cat > decode.py <<'PY'
import base64, re, struct, sys, zlib
text = open(sys.argv[1]).read()
width = int(re.search(r'\[ "mWidth" \] = (\d+)', text).group(1))
height = int(re.search(r'\[ "mHeight" \] = (\d+)', text).group(1))
data = zlib.decompress(base64.b64decode(re.search(r'\[ "mData" \] = "([^"]*)"', text).group(1)), -15)
words = struct.unpack("<%dI" % (len(data) // 4), data)
print(width, height, " ".join("%x" % w for w in words))
PY
# Two words only, for a grid of six cells.
python3 -c '
import base64, struct, zlib
c = zlib.compressobj(9, zlib.DEFLATED, -15)
print(base64.b64encode(c.compress(struct.pack("<2I", 7, 0x20000008)) + c.flush()).decode())' > short.txt
--[[file: Data/Scripts/main.lua]]
-- A grid's words keep their flags through set, toggle and read; its save
-- decodes outside the engine to the same words, and a save whose data is
-- too short for its cells reads as an empty grid.
local grid = RIRAGrid.new()
grid:setSize(3, 2)
grid:setRow(1, 1, 2 + RIRAGrid.TILE_X_FLIP, 3)
grid:setRow(2, 0x0fffffff, 0, 5)
grid:setTileFlags(3, 1, RIRAGrid.TILE_HIDE)
grid:toggleTileFlags(3, 2, RIRAGrid.TILE_XY_FLIP)
grid:setTileValue(1, 2, 9)
print("read", grid:getTile(2, 1), grid:getTileFlags(2, 1, RIRAGrid.TILE_XY_FLIP), grid:getTileFlags(3, 1, 0xf0000000),
  grid:getTileValue(3, 2), grid:getTileFlags(3, 2, 0xf0000000))

RIRASerializer.serializeToFile("saved.lua", grid)
local text = io.open("saved.lua"):read("*a")
os.execute("python3 decode.py saved.lua > decoded.txt")

local function tiles(g)
  local out = {}
  for y = 1, 2 do
    for x = 1, 3 do out[#out + 1] = string.format("%x", g:getTile(x, y) + g:getTileFlags(x, y, 0xf0000000)) end
  end
  return table.concat(out, " ")
end
print("loaded", tiles(dofile("saved.lua")))
local short = io.open("short.txt"):read("*l")
local shortGrid = loadstring((text:gsub('%[ "mData" %] = "[^"]*"', '[ "mData" ] = "' .. short .. '"')))()
print("short", shortGrid:getSize())
--[[expect]]
read	2	536870912	2147483648	5	1610612736
loaded	1 20000002 80000003 9 0 60000005
short	0	0
--[[expect-file: decoded.txt]]
3 2 1 20000002 80000003 9 0 60000005
