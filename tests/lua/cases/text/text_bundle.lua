--[[shell]]
cat > fr.po <<'PO'
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "Hello"
msgstr "Bonjour"

msgid "Goodbye"
msgstr "Au revoir"

msgid "file"
msgid_plural "files"
msgstr[0] "fichier"
msgstr[1] "fichiers"
PO
msgfmt -o le.mo fr.po
msgfmt --endianness=big -o be.mo fr.po
msgfmt --no-hash -o nohash.mo fr.po
python3 - <<'PY'
import struct
data = open("le.mo", "rb").read()
count, keys, translations, hash_size, hash_offset = struct.unpack_from("<5I", data, 8)
def damaged(name, offset, value):
    copy = bytearray(data)
    struct.pack_into("<I", copy, offset, value)
    open(name, "wb").write(copy)
open("short.mo", "wb").write(data[:hash_offset + 4])
damaged("keys_past_end.mo", 12, len(data) + 100)
damaged("string_past_end.mo", translations + 12, len(data) + 8)
damaged("long_string.mo", translations + 8, len(data))
damaged("tiny_hash.mo", 20, 2)
damaged("bad_slot.mo", hash_offset, count + 5)
open("not_a_catalogue.mo", "wb").write(b"\0" * 64)
PY
--[[file: Data/Scripts/main.lua]]
-- Catalogues made by msgfmt in either byte order answer lookups; catalogues
-- without a hash table and damaged copies are refused and leave the bundle
-- empty; an argument that is neither a buffer nor a name keeps the catalogue.
local bundle = RIRATextBundle.new()
print("empty", bundle:lookup("Hello"))
print("little", bundle:load("le.mo"), bundle:lookup("Hello"))
print("absent", bundle:lookup("Nope"))
print("plural", bundle:lookup("file"))
print("header", (bundle:lookup("")):match("charset=[%w-]+"))
print("number", bundle:load(5), bundle:lookup("Hello"))
print("big", bundle:load("be.mo"), bundle:lookup("Goodbye"))
for _, name in ipairs({ "nohash.mo", "short.mo", "keys_past_end.mo", "string_past_end.mo", "long_string.mo",
    "tiny_hash.mo", "bad_slot.mo", "not_a_catalogue.mo", "missing.mo" }) do
  bundle:load("be.mo")
  print(name, bundle:load(name), bundle:lookup("Hello"))
end
local buffer = RIRADataBuffer.new()
buffer:load("le.mo")
print("buffer", bundle:load(buffer), bundle:lookup("Goodbye"))
print("no key", select("#", bundle:lookup()))
--[[expect]]
empty	Hello	false
little	true	Bonjour	true
absent	Nope	false
plural	fichier	true
header	charset=UTF-8
number	false	Bonjour	true
big	true	Au revoir	true
nohash.mo	false	Hello	false
short.mo	false	Hello	false
keys_past_end.mo	false	Hello	false
string_past_end.mo	false	Hello	false
long_string.mo	false	Hello	false
tiny_hash.mo	false	Hello	false
bad_slot.mo	false	Hello	false
not_a_catalogue.mo	false	Hello	false
missing.mo	false	Hello	false
buffer	true	Au revoir	true
no key	0
