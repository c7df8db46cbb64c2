# The credits cases' font (a lib section copies this file into the game folder).
# Every glyph is a solid 6 x 8 block, 8 pixels apart, 2 pixels below the top of its 12-pixel line.
convert -size 32x16 xc:none -fill white -draw 'rectangle 0,0 5,7' PNG32:blocks.png
cat > blocks.fnt <<'FNT'
info face="Blocks" size=12
common lineHeight=12 base=10 scaleW=32 scaleH=16 pages=1
page id=0 file="blocks.png"
chars count=3
char id=65 x=0 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=66 x=0 y=0 width=6 height=8 xoffset=0 yoffset=2 xadvance=8 page=0
char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=8 page=0
FNT
