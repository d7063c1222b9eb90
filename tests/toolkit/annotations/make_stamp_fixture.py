#!/usr/bin/python3
"""Makes a document with annotations of every kind on pages turned by 0,
90, 180 and 270 degrees: image stamps (a lossless 23 by 17 picture and a
40 by 30 JPEG), a stamp without picture, notes with several icons, free
text, shapes, lines, ink and links; a fifth page holds the pictures in its
content.

  make_stamp_fixture.py OUT
"""
import gc
import io
import subprocess
import sys

import fitz
from PIL import Image


def picture(width, height, fmt):
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = ((x * 11) % 256, (y * 13) % 256, ((x + y) * 7) % 256)
    out = io.BytesIO()
    im.save(out, fmt, quality=90) if fmt == "JPEG" else im.save(out, fmt)
    return out.getvalue()


def image_stamp(doc, page, rect, xref):
    # The picture (placed on a scratch page) is drawn by the stamp's own
    # appearance form.
    annot = page.add_stamp_annot(rect, stamp=0)
    KEPT.append(annot)
    annot.set_info(title="Stamper", content="picture stamp")
    annot.update()
    ap = int(doc.xref_get_key(annot.xref, "AP/N")[1].split()[0])
    w, h = rect.width, rect.height
    doc.update_object(ap, "<< /Type /XObject /Subtype /Form /BBox [0 0 %g %g] /Resources << /XObject << /Im0 %d 0 R >> >> >>" % (w, h, xref))
    doc.update_stream(ap, b"q %g 0 0 %g 0 0 cm /Im0 Do Q" % (w, h))


def main(path):
    doc = fitz.open()
    lossless = picture(23, 17, "PNG")
    jpeg = picture(40, 30, "JPEG")
    for rotation in (0, 90, 180, 270):
        doc.new_page(width=612, height=792)
    scratch = doc.new_page()
    lossless = scratch.insert_image(fitz.Rect(0, 0, 23, 17), stream=lossless)
    jpeg = scratch.insert_image(fitz.Rect(0, 20, 40, 50), stream=jpeg)
    del scratch
    doc.save(path)
    doc.close()
    # Each page's annotations are added by an incremental save of their own,
    # each in a process of its own.
    for number in range(4):
        subprocess.run([sys.executable, __file__, path, str(number), str(lossless), str(jpeg)], check=True)


def annotate_page(path, number, lossless, jpeg):
    doc = fitz.open(path)
    add_annotations(doc, doc[number], number, lossless, jpeg)
    doc.save(path, incremental=True, encryption=fitz.PDF_ENCRYPT_KEEP)


# This PyMuPDF loses track of annotation objects that the collector frees
# while a page is being annotated, so they are all kept.
KEPT = []


def add_annotations(doc, page, number, lossless, jpeg):
    gc.disable()
    KEPT.append(page)
    if True:
        rotation = [0, 90, 180, 270][number]
        page.set_rotation(rotation)
        image_stamp(doc, page, fitz.Rect(60, 60, 106, 94), lossless)
        image_stamp(doc, page, fitz.Rect(300, 60, 380, 120), jpeg)
        s = page.add_stamp_annot(fitz.Rect(60, 150, 260, 200), stamp=1)
        KEPT.append(s)
        s.set_info(title="Text stamp")
        s.update()
        for i, icon in enumerate(("Note", "Comment", "Help", "Insert", "Key", "NewParagraph", "Paragraph")):
            t = page.add_text_annot((60 + 30 * i, 250), "note %d\nsecond line" % i, icon=icon)
            KEPT.append(t)
            t.set_colors(stroke=(0.2, 0.4, 1.0))
            t.set_info(title="T\u00e9l\u00e9", subject="Note")
            t.update()
        f = page.add_freetext_annot(fitz.Rect(60, 300, 300, 360), "Free text\nline two", fontsize=12,
                                    text_color=(0, 0, 1), fill_color=(1, 1, 0.6))
        f.set_info(title="Writer")
        f.update()
        page.add_rect_annot(fitz.Rect(60, 400, 160, 460)).update()
        c = page.add_circle_annot(fitz.Rect(200, 400, 300, 460))
        KEPT.append(c)
        c.set_colors(stroke=(0, 0.5, 0), fill=(1, 0.8, 0.8))
        c.set_border(width=2, dashes=[3, 3])
        c.update()
        l = page.add_line_annot((60, 500), (260, 560))
        KEPT.append(l)
        l.set_line_ends(fitz.PDF_ANNOT_LE_OPEN_ARROW, fitz.PDF_ANNOT_LE_CLOSED_ARROW)
        l.update()
        page.add_ink_annot([[(60, 600), (90, 640), (120, 610)], [(130, 600), (160, 650)]]).update()
        page.insert_link({"kind": fitz.LINK_URI, "from": fitz.Rect(300, 600, 400, 620), "uri": "http://example.org/?a=1&b=2"})
        page.insert_link({"kind": fitz.LINK_GOTO, "from": fitz.Rect(300, 640, 400, 660), "page": 0,
                          "to": fitz.Point(0, 0)})


if __name__ == "__main__":
    if len(sys.argv) == 5:
        annotate_page(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        main(sys.argv[1])
