#!/usr/bin/env python3
"""Writes the sample game's fonts into a folder, drawn by ImageMagick from a
system monospace face:

    make_fonts.py OUT_DIR

  mono.fnt, mono.png  a bitmap-font description and its page: printable ASCII
                      in cells of 12 x 24, baseline 19, with a few kerning pairs
  guides.png          a bitmap page for the engine's bitmap-font reader: the
                      characters of GUIDED in one row of cells framed by red
                      guide pixels, baseline on row 20
"""
import os
import subprocess
import sys

FACE = "DejaVu-Sans-Mono"
POINTS = 20
CELL_W, CELL_H, BASE = 12, 24, 19
COLUMNS = 16
GUIDED = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789.,!?-"
KERNING = [("A", "V", -2), ("V", "A", -2), ("T", "o", -2), ("L", "T", -2)]


def annotate(texts):
    """ImageMagick arguments drawing each (x, y, character) at its baseline."""
    args = []
    for x, y, char in texts:
        # Annotation text escapes its own backslashes and percent signs; a leading @ names a file.
        text = char.replace("\\", "\\\\").replace("%", "%%")
        if text.startswith("@"):
            text = "\\" + text
        args += ["-annotate", "+%d+%d" % (x, y), text]
    return args


def write_mono(out):
    codes = list(range(32, 127))
    rows = (len(codes) + COLUMNS - 1) // COLUMNS
    width, height = COLUMNS * (CELL_W + 2), rows * (CELL_H + 2)
    cells = {}
    texts = []
    for i, code in enumerate(codes):
        x, y = (i % COLUMNS) * (CELL_W + 2), (i // COLUMNS) * (CELL_H + 2)
        cells[code] = (x, y)
        if code != 32:
            texts.append((x, y + BASE, chr(code)))
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "xc:none", "-font", FACE, "-pointsize",
                    str(POINTS), "-fill", "white"] + annotate(texts) +
                   ["PNG32:" + os.path.join(out, "mono.png")], check=True)
    lines = ['info face="Mono" size=%d' % POINTS,
             "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1" % (CELL_H, BASE, width, height),
             'page id=0 file="Data/Fonts/mono.png"',
             "chars count=%d" % len(codes)]
    for code in codes:
        x, y = cells[code]
        lines.append("char id=%d x=%d y=%d width=%d height=%d xoffset=0 yoffset=0 xadvance=%d page=0"
                     % (code, x, y, CELL_W, CELL_H, CELL_W))
    lines.append("kernings count=%d" % len(KERNING))
    for first, second, amount in KERNING:
        lines.append("kerning first=%d second=%d amount=%d" % (ord(first), ord(second), amount))
    with open(os.path.join(out, "mono.fnt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_guides(out):
    baseline, top, bottom = 20, 1, 26
    step = CELL_W + 1
    width, height = 2 + step * len(GUIDED) + 1, bottom + 2
    guides = ["point 0,%d" % baseline]
    texts = []
    for i, char in enumerate(GUIDED + "\0"):
        x = 1 + i * step
        guides.append("point %d,%d" % (x, baseline))
        if char == "\0":
            break
        guides += ["point %d,%d" % (x + 1, top), "point %d,%d" % (x + 1, bottom)]
        if char != " ":
            texts.append((x + 1, baseline, char))
    # The guides go on last, so that no glyph's edge covers one.
    args = ["convert", "-size", "%dx%d" % (width, height), "xc:none", "-font", FACE, "-pointsize", str(POINTS),
            "-fill", "white"] + annotate(texts) + ["-fill", "red"]
    for guide in guides:
        args += ["-draw", guide]
    subprocess.run(args + ["PNG32:" + os.path.join(out, "guides.png")], check=True)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_mono(out)
    write_guides(out)


if __name__ == "__main__":
    main()
