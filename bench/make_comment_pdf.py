#!/usr/bin/python3
"""Writes a PDF of PAGES pages with PER annotations on each page, the eight
kinds the comment commands exchange taken in turn (Circle, Square, Line,
Ink, Stamp with a picture, FreeText, Text with a popup, Link), each but the
links with an appearance stream.

  make_comment_pdf.py OUT PAGES [PER]
"""
import sys
import zlib


def main(out, pages, per):
    objects = []   # bodies, numbered from 1

    def add(body):
        objects.append(body)
        return len(objects)

    def stream(extra, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        return b"<< /Length %d%s >>\nstream\n" % (len(data), extra.encode()) + data + b"\nendstream"

    catalog = add(b"")
    tree = add(b"")
    samples = bytes(v for y in range(32) for x in range(32) for v in (x * 8 % 256, y * 8 % 256, (x + y) * 4 % 256))
    image = add(stream(" /Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /FlateDecode", zlib.compress(samples)))
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    content = add(stream("", "BT /F1 12 Tf 72 760 Td (Annotated page) Tj ET"))
    kids = []
    for p in range(pages):
        page = add(b"")
        kids.append(page)
        refs = []
        for i in range(per):
            kind = i % 8
            x = 40 + (i % 5) * 110
            y = 80 + (i // 5) * 170
            rect = "[%d %d %d %d]" % (x, y, x + 90, y + 60)
            common = "/Type /Annot /Rect %s /P %d 0 R /T (Bench) /Contents (annotation %d of page %d) " \
                     "/NM (a%d-%d) /CreationDate (D:20240102030405+01'00') /F 4 " % (rect, page, i, p + 1, p, i)
            if kind == 7:
                refs.append(add(("<< %s/Subtype /Link /BS << /W 1 /S /S >> /C [0 0 1] "
                                 "/A << /S /URI /URI (http://example.org/page%d) >> >>" % (common, p)).encode()))
                continue
            if kind == 0:
                ap = add(stream(" /Type /XObject /Subtype /Form /BBox %s" % rect,
                                "1 0 0 RG 1 w %d %d m %d %d %d %d %d %d c S" % (x, y + 30, x, y + 60, x + 90, y + 60, x + 90, y + 30)))
                body = "/Subtype /Circle /C [1 0 0] /IC [0 1 0] /BS << /W 1 /D [3 3] >>"
            elif kind == 1:
                ap = add(stream(" /Type /XObject /Subtype /Form /BBox %s" % rect, "0 0 1 RG 2 w %d %d 88 58 re S" % (x + 1, y + 1)))
                body = "/Subtype /Square /C [0 0 1] /BS << /W 2 >>"
            elif kind == 2:
                ap = add(stream(" /Type /XObject /Subtype /Form /BBox %s" % rect, "0 0 0 RG %d %d m %d %d l S" % (x, y, x + 90, y + 60)))
                body = "/Subtype /Line /L [%d %d %d %d] /LE [/OpenArrow /None] /C [0 0 0]" % (x, y, x + 90, y + 60)
            elif kind == 3:
                ap = add(stream(" /Type /XObject /Subtype /Form /BBox %s" % rect,
                                "1 0 1 RG %d %d m %d %d l %d %d l S" % (x, y, x + 45, y + 60, x + 90, y)))
                body = "/Subtype /Ink /InkList [[%d %d %d %d %d %d]] /C [1 0 1]" % (x, y, x + 45, y + 60, x + 90, y)
            elif kind == 4:
                ap = add(stream(" /Type /XObject /Subtype /Form /BBox [0 0 90 60] /Resources << /XObject << /Im0 %d 0 R >> >>" % image,
                                "q 90 0 0 60 0 0 cm /Im0 Do Q"))
                body = "/Subtype /Stamp /Name /Approved"
            elif kind == 5:
                ap = add(stream(" /Type /XObject /Subtype /Form /BBox [0 0 90 60] /Resources << /Font << /Helv %d 0 R >> >>" % font,
                                "BT 0 0 1 rg /Helv 12 Tf 1 0 0 1 4 40 Tm (free text) Tj ET"))
                body = "/Subtype /FreeText /DA (0 0 1 rg /Helv 12 Tf) /DS (font: Helvetica 12pt) /C [1 1 0.8]"
            else:
                ap = add(stream(" /Type /XObject /Subtype /Form /BBox [0 0 20 20]", "1 1 0 rg 0 0 20 20 re f"))
                body = "/Subtype /Text /Name /Comment /C [1 1 0]"
            number = len(objects) + 1
            if kind == 6:
                popup = number + 1
                body += " /Popup %d 0 R" % popup
            refs.append(add(("<< %s%s /AP << /N %d 0 R >> >>" % (common, body, ap)).encode()))
            if kind == 6:
                refs.append(add(("<< /Type /Annot /Subtype /Popup /Rect [%d %d %d %d] /Open false /Parent %d 0 R >>"
                                 % (x + 20, y, x + 220, y + 100, number)).encode()))
        objects[page - 1] = ("<< /Type /Page /Parent %d 0 R /Contents %d 0 R /Resources << /Font << /F1 %d 0 R >> >> "
                             "/Annots [%s] >>" % (tree, content, font, " ".join("%d 0 R" % r for r in refs))).encode()
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % tree
    objects[tree - 1] = ("<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 612 792] >>"
                         % (" ".join("%d 0 R" % k for k in kids), len(kids))).encode()

    data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        data += b"%010d 00000 n \n" % o
    data += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 20)
