#!/usr/bin/python3
"""Writes the small TrueType faces that the font tests read.

    /usr/bin/python3 make_test_fonts.py OUT_DIR

Each face has empty outlines and known metrics; the tests compare what the
toolkit reads with the numbers given here (and with fontTools' own reading).
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont


def build(path, family, style="Regular", upem=2048, weight=400, os2_version=4, cap_height=1409,
          italic_angle=0.0, fixed=0, symbol=False, code_pages=(0,), ascender=1854, descender=-434,
          advances=None):
    advances = advances or {}
    if symbol:
        cmap = {0xF020 + i: "g%02X" % (0x20 + i) for i in range(0, 0xDF)}
        widths = {name: 500 + (code & 0xFF) for code, name in cmap.items()}
    else:
        cmap = {0x20: "space", 0x41: "A", 0x61: "a", 0x20AC: "Euro", 0x2022: "bullet", 0x3BC: "mu",
                0x4E00: "uni4E00"}
        widths = {"space": 569, "A": 1139, "a": 1024, "Euro": 1500, "bullet": 1000, "mu": 1200,
                  "uni4E00": 2048}
    widths.update(advances)
    order = [".notdef"] + sorted(set(cmap.values()))
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    pen = TTGlyphPen(None)
    empty = pen.glyph()
    fb.setupGlyf({name: empty for name in order})
    metrics = {name: (widths.get(name, 1229), 0) for name in order}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ascender, descent=descender)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fb.setupOS2(version=os2_version, usWeightClass=weight, sTypoAscender=ascender,
                sTypoDescender=descender, sCapHeight=cap_height, usWinAscent=ascender,
                usWinDescent=-descender)
    fb.setupPost(italicAngle=italic_angle, isFixedPitch=fixed)
    fb.setupHead(unitsPerEm=upem, fontRevision=1.0, created=3600000000, modified=3600000000)
    font = fb.font
    os2 = font["OS/2"]
    os2.ulCodePageRange1 = sum(1 << b for b in code_pages)
    os2.ulCodePageRange2 = 0
    if symbol:
        # Only the Windows symbol subtable.
        for table in font["cmap"].tables:
            table.platformID, table.platEncID = 3, 0
        font["cmap"].tables = [t for t in font["cmap"].tables if t.format == 4][:1]
    font.save(path)
    return path


def main():
    out = sys.argv[1]
    build(out + "/quill-regular.ttf", "Quill Test")
    build(out + "/quill-heavy.ttf", "Quill Heavy", weight=700)
    build(out + "/quill-old.ttf", "Quill Old", os2_version=1, italic_angle=-12.5, fixed=1)
    build(out + "/quill-symbol.ttf", "Quill Symbol", symbol=True)
    build(out + "/quill-gb.ttf", "Quill Hei", upem=1000, ascender=880, descender=-120, cap_height=700,
          code_pages=(0, 18), advances={"uni4E00": 1000, "A": 600})
    a = build(out + "/face-a.ttf", "Quill Pair One", upem=1000, ascender=800, descender=-200,
              advances={"A": 610})
    b = build(out + "/face-b.ttf", "Quill Pair Two", upem=1000, ascender=800, descender=-200,
              advances={"A": 720})
    collection = TTCollection()
    collection.fonts = [TTFont(a), TTFont(b)]
    collection.save(out + "/pair.ttc")
    # Only the collection stands for the pair.
    os.remove(a)
    os.remove(b)


if __name__ == "__main__":
    main()
