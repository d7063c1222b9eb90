#!/usr/bin/python3
"""Fixtures with text beyond Windows-1252, made and read back by PyMuPDF and
pikepdf, for the round trips of quillet's XML commands.

  text_fixture.py make OUT [VALUE]
                                 two pages with document information, two
                                 bookmarks, a note, a FreeText and a text
                                 field whose texts are Chinese, Greek, Russian
                                 and an emoji (the field's value VALUE when
                                 given)
  text_fixture.py blank OUT      one empty page
  text_fixture.py show PDF       those texts as PyMuPDF reads them, a line
                                 each
  text_fixture.py transcode XML ENCODING OUT
                                 the XML file in UTF-8 or UTF-16
  text_fixture.py file-specs OUT a page with a GoToR link and a Launch link
                                 and two bookmarks with the same actions,
                                 their file specifications holding DOS paths
  text_fixture.py paths PDF      each file specification's entries as
                                 pikepdf reads them, outline first
"""
import os
import re
import sys

TEXTS = {
    "title": "\u4e2d\u6587 \u03a9\u03bc\u03ad\u03b3\u03b1",
    "author": "\u4f5c\u8005 J\u00fcrgen",
    "subject": "&#x41; & \u20ac \U0001f600",
    "keywords": "\u041f\u0440\u0438\u0432\u0435\u0442",
    "chapter": "\u7b2c\u4e00\u7ae0",
    "section": "\u03a9 & \u00e9",
    "note": "\u041f\u0440\u0438\u0432\u0435\u0442",
    "note_author": "\u4f5c\u8005",
    "note_subject": "\u0422\u0435\u043c\u0430",
    "freetext": "Gr\u00fc\u00dfe \u4e2d\u6587",
    "field": "\u540d\u524d",
    "value": "\u5c71\u7530 \u592a\u90ce",
}


def make(out, value=None):
    import fitz
    doc = fitz.open()
    doc.new_page()
    doc.new_page()
    doc.set_metadata({k: TEXTS[k] for k in ("title", "author", "subject", "keywords")})
    doc.set_toc([[1, TEXTS["chapter"], 1], [2, TEXTS["section"], 2]])
    page = doc[0]
    note = page.add_text_annot((100, 100), TEXTS["note"])
    note.set_info(title=TEXTS["note_author"], subject=TEXTS["note_subject"])
    note.update()
    free = page.add_freetext_annot(fitz.Rect(100, 200, 300, 250), TEXTS["freetext"], fontsize=12)
    free.set_info(title=TEXTS["note_author"])
    free.update()
    widget = fitz.Widget()
    widget.field_type = fitz.PDF_WIDGET_TYPE_TEXT
    widget.field_name = TEXTS["field"]
    widget.field_value = value if value is not None else TEXTS["value"]
    widget.rect = fitz.Rect(100, 400, 300, 420)
    page.add_widget(widget)
    doc.save(out)


def blank(out):
    import fitz
    doc = fitz.open()
    doc.new_page()
    doc.new_page()
    doc.save(out)


def show(path):
    import fitz
    doc = fitz.open(path)
    lines = ["%s: %s" % (k, doc.metadata.get(k, "")) for k in ("title", "author", "subject", "keywords")]
    lines += ["bookmark %d: %s" % (level, title) for level, title, _ in doc.get_toc()]
    for page in doc:
        for a in page.annots():
            if a.type[1] in ("Text", "FreeText"):
                lines.append("%s: %s | %s | %s" % (a.type[1], a.info["content"], a.info["title"], a.info["subject"]))
        for w in page.widgets():
            lines.append("field %s: %s" % (w.field_name, w.field_value))
    print("\n".join(lines))
    # Without the interpreter's clean-up, which makes the binding print
    # notes of its own on standard error.
    sys.stdout.flush()
    os._exit(0)


def transcode(path, encoding, out):
    """The XML file in another encoding, its character references written
    as the characters: utf-8 (declared), bom (UTF-8 with a byte-order mark)
    or utf-16 (with its mark)."""
    text = re.sub(r"&#x([0-9A-F]+);", lambda m: chr(int(m.group(1), 16)), open(path, "rb").read().decode("cp1252"))
    data = {"utf-8": lambda: ('<?xml version="1.0" encoding="UTF-8"?>\n' + text).encode("utf-8"),
            "bom": lambda: b"\xef\xbb\xbf" + text.encode("utf-8"),
            "utf-16": lambda: text.encode("utf-16")}[encoding]()
    open(out, "wb").write(data)


def file_specs(out):
    import pikepdf
    pdf = pikepdf.new()
    pdf.add_blank_page()
    page = pdf.pages[0]

    def spec(**entries):
        return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Filespec,
                                                    **{k: pikepdf.String(v) for k, v in entries.items()}))

    def goto_remote():
        return pikepdf.Dictionary(S=pikepdf.Name.GoToR, D=pikepdf.Array([0, pikepdf.Name.Fit]),
                                  F=spec(F="/C/docs/a.pdf", DOS="C:\\dos\\f.pdf"))

    def launch():
        return pikepdf.Dictionary(S=pikepdf.Name.Launch, F=spec(F="C:\\win\\b.exe", DOS="..\\rel\\b.exe"))

    links = []
    for n, action in enumerate((goto_remote(), launch())):
        links.append(pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=pikepdf.Array([100, 100 + 50 * n, 200, 130 + 50 * n]),
            Border=pikepdf.Array([0, 0, 1]), A=action)))
    page.obj.Annots = pikepdf.Array(links)
    outlines = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Outlines))
    items = [pdf.make_indirect(pikepdf.Dictionary(Title=pikepdf.String(t), Parent=outlines, A=a))
             for t, a in (("remote", goto_remote()), ("launch", launch()))]
    items[0].Next = items[1]
    items[1].Prev = items[0]
    outlines.First = items[0]
    outlines.Last = items[1]
    outlines.Count = 2
    pdf.Root.Outlines = outlines
    pdf.save(out)


def paths(path):
    import pikepdf
    pdf = pikepdf.open(path)
    actions = []
    outlines = pdf.Root.get("/Outlines")
    item = outlines.get("/First") if outlines is not None else None
    while item is not None:
        actions.append(("outline", item.A))
        item = item.get("/Next")
    for page in pdf.pages:
        for annot in page.obj.get("/Annots", []):
            if annot.get("/A") is not None:
                actions.append(("link", annot.A))
    for where, action in actions:
        spec = action.F
        entries = ", ".join("%s=%s" % (k[1:], str(spec[k])) for k in ("/F", "/DOS") if k in spec)
        print("%s %s: %s" % (where, str(action.S)[1:], entries))


if __name__ == "__main__":
    if sys.argv[1] == "transcode":
        transcode(*sys.argv[2:5])
    elif sys.argv[1] == "make" and len(sys.argv) > 3:
        make(sys.argv[2], sys.argv[3])
    else:
        {"make": make, "blank": blank, "show": show, "file-specs": file_specs, "paths": paths}[sys.argv[1]](sys.argv[2])
