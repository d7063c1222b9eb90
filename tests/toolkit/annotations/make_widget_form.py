#!/usr/bin/python3
"""Writes, through pikepdf, a form of three pages (turned by 0, 90 and 270
degrees, the second one's box not starting at the origin) to the path given:
the text field "shared" with a 200 x 20 widget on page 1 and a 100 x 50 one on
page 2, and the one-widget fields "sideways" (page 2) and "turned" (page 3),
each 200 x 30; every value is "old"."""
import sys

import pikepdf

pdf = pikepdf.new()
helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
specs = [(0, [0, 0, 612, 792]), (90, [20, 30, 632, 822]), (270, [0, 0, 612, 792])]
pages = []
for rotate, box in specs:
    page = pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=pikepdf.Array(box), Rotate=rotate,
                                           Resources=pikepdf.Dictionary(), Annots=pikepdf.Array()))
    pdf.pages.append(page)
def widget(page, rect, **extra):
    w = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, F=4,
                                             Rect=pikepdf.Array(rect), P=pdf.pages[page].obj, **extra))
    pdf.pages[page].obj.Annots.append(w)
    return w
common = dict(FT=pikepdf.Name.Tx, DA=pikepdf.String("/Helv 12 Tf 0 g"), V=pikepdf.String("old"))
shared = pdf.make_indirect(pikepdf.Dictionary(T=pikepdf.String("shared"), **common))
kids = [widget(0, [100, 700, 300, 720], Parent=shared), widget(1, [80, 130, 180, 180], Parent=shared)]
shared.Kids = pikepdf.Array(kids)
sideways = widget(1, [300, 400, 500, 430], T=pikepdf.String("sideways"), **common)
turned = widget(2, [300, 100, 500, 130], T=pikepdf.String("turned"), **common)
pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(Fields=pikepdf.Array([shared, sideways, turned]),
    DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)), DA=pikepdf.String("/Helv 0 Tf 0 g")))
pdf.save(sys.argv[1])
