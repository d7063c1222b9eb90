#!/usr/bin/python3
"""Prints what three other readers show of a PDF file, one line each:

  qpdf WxH ... | annotations | text      (qpdf's rewrite, read by poppler)
  poppler WxH ... | - | text
  mupdf WxH ... | annotations | text

WxH is each page's media box; the text is every page's, its white space
collapsed.  A reader that cannot open the file shows "-".
"""
import subprocess
import sys
import tempfile


def run(args):
    r = subprocess.run(args, capture_output=True)
    return r.returncode, r.stdout.decode("latin-1")


def words(text):
    return " ".join(text.split())


def poppler(path):
    code, info = run(["/usr/bin/pdfinfo", "-f", "1", "-l", "9999", path])
    if code != 0:
        return "-"
    sizes = []
    for line in info.splitlines():
        if line.startswith("Page") and "size:" in line:
            parts = line.split("size:")[1].split()
            sizes.append("%gx%g" % (float(parts[0]), float(parts[2])))
    _, text = run(["/usr/bin/pdftotext", "-q", path, "-"])
    return "%s | - | %s" % (" ".join(sizes), words(text))


def mupdf(path):
    import fitz
    fitz.TOOLS.mupdf_display_errors(False)
    try:
        doc = fitz.open(path)
    except Exception:
        return "-"
    sizes = " ".join("%gx%g" % (p.mediabox.width, p.mediabox.height) for p in doc)
    annots = sum(len(list(p.annots())) for p in doc)
    text = words(" ".join(p.get_text() for p in doc))
    return "%s | %d | %s" % (sizes, annots, text)


def qpdf(path):
    import json
    with tempfile.TemporaryDirectory() as folder:
        out = folder + "/q.pdf"
        code, _ = run(["/usr/bin/qpdf", path, out])
        if code not in (0, 3):
            return "-"
        _, text = run(["/usr/bin/qpdf", "--json", "--json-key=pages", "--json-key=qpdf", out])
        data = json.loads(text)
        objects = data["qpdf"][1]

        def value(v):
            while isinstance(v, str) and v.endswith(" R"):
                v = objects.get("obj:" + v, {}).get("value")
            return v

        annots = sum(len(value(value(p["object"]).get("/Annots", [])) or [])
                     for p in data["pages"])
        sizes, _, text = poppler(out).split(" | ", 2)
        return "%s | %d | %s" % (sizes, annots, text)


path = sys.argv[1]
print("qpdf " + qpdf(path))
print("poppler " + poppler(path))
print("mupdf " + mupdf(path))
