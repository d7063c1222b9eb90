#!/usr/bin/python3
"""Test helper for the comment import and export.

  annot_tool.py make OUT [ROTATIONS]   a PDF with one page per rotation (default
                                       "0"), each holding annotations of every kind
                                       the commands know and of kinds they leave
  annot_tool.py summary PDF            per page, the annotations with their
                                       subtype and the entries the import writes,
                                       as JSON read through qpdf
  annot_tool.py dangling PDF           references to objects the file lacks, and
                                       pages whose Annots is not an array
"""
import json
import subprocess
import sys

import fitz


def annotation_steps(rotation):
    """One function per annotation, each given the page."""

    def text(page):
        a = page.add_text_annot(fitz.Point(400, 450), "a note", icon="Comment")
        a.set_colors(stroke=(1, 1, 0))
        a.update()

    def square(page):
        a = page.add_rect_annot(fitz.Rect(50, 100, 150, 160))
        a.set_colors(stroke=(1, 0, 0), fill=(0, 0, 1))
        a.set_border(width=2, dashes=[3, 3])
        a.set_info(title="Ann", content="square\nnote", subject="Sq")
        a.update()

    def circle(page):
        a = page.add_circle_annot(fitz.Rect(200, 100, 300, 180))
        a.set_colors(stroke=(0, 0.5, 0))
        a.set_border(width=1)
        a.update()

    def line(page):
        a = page.add_line_annot(fitz.Point(50, 300), fitz.Point(250, 350))
        a.set_line_ends(fitz.PDF_ANNOT_LE_OPEN_ARROW, fitz.PDF_ANNOT_LE_CLOSED_ARROW)
        a.set_colors(stroke=(0, 0, 1))
        a.set_border(width=2)
        a.update()

    def ink(page):
        a = page.add_ink_annot([[(300, 300), (350, 320), (400, 300)], [(300, 350), (400, 380)]])
        a.set_colors(stroke=(1, 0, 1))
        a.update()

    def freetext(page):
        a = page.add_freetext_annot(fitz.Rect(50, 400, 250, 450), "Free text", fontsize=12, fontname="Helv",
                                    text_color=(0, 0, 1))
        a.update()

    def stamp(page):
        a = page.add_stamp_annot(fitz.Rect(300, 500, 450, 550), stamp=0)
        a.update()

    def links(page):
        page.insert_link({"kind": fitz.LINK_GOTO, "from": fitz.Rect(50, 600, 150, 620), "page": 0,
                          "to": fitz.Point(0, 0)})
        page.insert_link({"kind": fitz.LINK_URI, "from": fitz.Rect(200, 600, 300, 620), "uri": "http://example.org/"})

    def kept(page):
        page.add_highlight_annot(fitz.Rect(70, 60, 200, 76)).update()
        page.add_file_annot(fitz.Point(500, 700), b"attached", "a.txt")

    def widget(page):
        w = fitz.Widget()
        w.field_type = fitz.PDF_WIDGET_TYPE_TEXT
        w.field_name = "field%d" % rotation
        w.rect = fitz.Rect(400, 650, 550, 670)
        w.field_value = "v"
        page.add_widget(w)

    return [text, square, circle, line, ink, freetext, stamp, links, kept, widget]


def make(out, rotations):
    # The document is saved and opened again after each annotation: this
    # version of the bindings loses its wrappers after a few annotations.
    doc = fitz.open()
    for rotation in rotations:
        page = doc.new_page(width=612, height=792)
        page.insert_text((72, 72), "Annotated page", fontsize=12)
        page.set_rotation(rotation)
    for number, rotation in enumerate(rotations):
        for step in annotation_steps(rotation):
            step(doc[number])
            doc = fitz.open("pdf", doc.tobytes())
    doc.save(out)


def make_shared(out):
    """One page whose removed annotations share objects with kept ones: a
    Square whose appearance a Highlight also uses, a Text that a Highlight
    answers (IRT), a Text reply to a Highlight, a Square in an
    optional-content group."""
    doc = fitz.open()
    doc.new_page(width=612, height=792)
    ocg = doc.add_ocg("Layer", on=True)
    made = {}
    for key, add in (("square", lambda p: p.add_rect_annot(fitz.Rect(50, 100, 150, 160))),
                     ("highlight", lambda p: p.add_highlight_annot(fitz.Rect(70, 200, 200, 216))),
                     ("note", lambda p: p.add_text_annot(fitz.Point(300, 300), "answered")),
                     ("answer", lambda p: p.add_highlight_annot(fitz.Rect(70, 400, 200, 416))),
                     ("reply", lambda p: p.add_text_annot(fitz.Point(300, 500), "reply")),
                     ("layered", lambda p: p.add_rect_annot(fitz.Rect(50, 600, 150, 660)))):
        doc = fitz.open("pdf", doc.tobytes())
        page = doc[0]
        annot = add(page)
        annot.update()
        made[key] = annot.xref
    square_xref, hl_xref, note_xref = made["square"], made["highlight"], made["note"]
    answer_xref, reply_xref, layered_xref = made["answer"], made["reply"], made["layered"]
    doc = fitz.open("pdf", doc.tobytes())
    ap = doc.xref_get_key(square_xref, "AP/N")[1]
    doc.xref_set_key(hl_xref, "AP", "<</N %s>>" % ap)
    doc.xref_set_key(answer_xref, "IRT", "%d 0 R" % note_xref)
    doc.xref_set_key(reply_xref, "IRT", "%d 0 R" % hl_xref)
    doc.xref_set_key(layered_xref, "OC", "%d 0 R" % ocg)
    doc.save(out)
    print(json.dumps({"square": square_xref, "highlight": hl_xref, "note": note_xref, "answer": answer_xref,
                      "reply": reply_xref, "layered": layered_xref, "ocg": ocg, "ap": int(ap.split()[0])}))


def qpdf_objects(path):
    out = subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=qpdf", path], check=True, capture_output=True).stdout
    data = json.loads(out)["qpdf"][1]
    return {k[4:]: v for k, v in data.items() if k.startswith("obj:")}


def value_of(objects, ref):
    o = objects.get(ref)
    if o is None:
        return None
    if "stream" in o:
        return o["stream"]["dict"]
    return o.get("value")


def pages(objects, trailer):
    root = value_of(objects, trailer["/Root"])
    out = []

    def walk(ref, seen):
        if ref in seen:
            return
        seen.add(ref)
        node = value_of(objects, ref)
        if node.get("/Type") == "/Page":
            out.append((ref, node))
        for kid in node.get("/Kids", []):
            walk(kid, seen)

    walk(root["/Pages"], set())
    return out


def norm(objects, v, depth=0):
    """Numbers rounded, references to annotations, pages and actions named."""
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return round(float(v), 2)
    if isinstance(v, list):
        return [norm(objects, x, depth) for x in v]
    if isinstance(v, dict):
        return {k: norm(objects, x, depth) for k, x in v.items()}
    if isinstance(v, str) and v.endswith(" R") and depth < 3:
        target = value_of(objects, v)
        if isinstance(target, dict):
            if target.get("/Type") == "/Page":
                return "page"
            if "/S" in target:
                return {k: norm(objects, x, depth + 1) for k, x in target.items() if k not in ("/Next",)}
            if target.get("/Subtype") == "/Popup":
                return {"popup": norm(objects, target.get("/Rect"), depth + 1)}
            return target.get("/Subtype", "object")
        return norm(objects, target, depth + 1)
    if isinstance(v, str) and v.startswith("u:"):
        return v[2:].replace("\r\n", "\n").replace("\r", "\n")
    return v


KEYS = ("/Rect", "/C", "/IC", "/BS", "/L", "/LE", "/InkList", "/Contents", "/Popup", "/Dest", "/A")


def summary(path):
    data = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=qpdf", path], check=True,
                                     capture_output=True).stdout)["qpdf"][1]
    objects = {k[4:]: v for k, v in data.items() if k.startswith("obj:")}
    result = []
    for ref, page in pages(objects, data["trailer"]["value"]):
        annots = page.get("/Annots", [])
        if isinstance(annots, str):
            annots = value_of(objects, annots) or []
        entries = []
        for a in annots:
            d = value_of(objects, a) or {}
            entries.append({"/Subtype": d.get("/Subtype"), **{k: norm(objects, d[k]) for k in KEYS if k in d}})
        result.append(entries)
    print(json.dumps(result, indent=1, sort_keys=True))


def dangling(path):
    data = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=qpdf", path], check=True,
                                     capture_output=True).stdout)["qpdf"][1]
    objects = {k[4:]: v for k, v in data.items() if k.startswith("obj:")}
    problems = []

    def visit(where, v):
        if isinstance(v, list):
            for x in v:
                visit(where, x)
        elif isinstance(v, dict):
            for x in v.values():
                visit(where, x)
        elif isinstance(v, str) and v.endswith(" R") and v[:-2].replace(" ", "").isdigit():
            if v not in objects or objects[v].get("value", 0) is None:
                problems.append("%s -> %s" % (where, v))

    for ref, o in objects.items():
        visit(ref, o["stream"]["dict"] if "stream" in o else o.get("value"))
    visit("trailer", data["trailer"]["value"])
    for ref, page in pages(objects, data["trailer"]["value"]):
        annots = page.get("/Annots")
        if isinstance(annots, str):
            annots = value_of(objects, annots)
        if annots is not None and not isinstance(annots, list):
            problems.append("%s: Annots is not an array" % ref)
    print("\n".join(problems))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], [int(r) for r in (sys.argv[3] if len(sys.argv) > 3 else "0").split(",")])
    elif sys.argv[1] == "make-shared":
        make_shared(sys.argv[2])
    elif sys.argv[1] == "summary":
        summary(sys.argv[2])
    elif sys.argv[1] == "dangling":
        dangling(sys.argv[2])
