#!/usr/bin/python3
"""Test helper for the comment import and export.

  annot_tool.py make OUT [ROTATIONS]   a PDF with one page per rotation (default
                                       "0"), each holding annotations of every kind
                                       the commands know and of kinds they leave
  annot_tool.py summary PDF            per page, the annotations with their
                                       subtype and the entries the import writes,
                                       as JSON read through qpdf
  annot_tool.py compare P Q            the entries of P's annotations that Q does not
                                       keep alike, per page and subtype
  annot_tool.py kept-fields X1 X2      the fields of comment file X1 that X2 lacks or
                                       changed
  annot_tool.py dangling PDF           references to objects the file lacks, and
                                       pages whose Annots is not an array
  annot_tool.py make-turned OUT BLANK  one annotation a page, each kind on pages
                                       turned by 0, 90, 180 and 270 degrees
                                       whose boxes do not start at the origin;
                                       BLANK gets the same pages without them
  annot_tool.py make-named-stamps OUT BLANK
                                       PyMuPDF stamps on pages turned by 0 and
                                       90 degrees, drawn with a font, and the
                                       same stamps without an appearance (their
                                       name alone); BLANK without them
  annot_tool.py make-unnamed-stamps OUT
                                       PyMuPDF stamps drawn with a font and
                                       without a name, on pages turned by 0
                                       (no NM) and 90 degrees (with an NM)
  annot_tool.py drawn PDF ORIGINAL     per page: rotation, subtype and what
                                       pdftoppm shows the annotation change
                                       (with and without -hide-annotations):
                                       "inside" its rectangle on the displayed
                                       page, "nothing" or "outside"; a note,
                                       which viewers draw upright at a corner of
                                       their own, must change pixels only
                                       within those it changes in ORIGINAL
"""
import io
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
    if isinstance(v, dict) and "/S" in v:
        return action_chain(objects, v, depth)
    if isinstance(v, dict):
        return {k: norm(objects, x, depth) for k, x in v.items()}
    if isinstance(v, str) and v.endswith(" R") and depth < 3:
        target = value_of(objects, v)
        if isinstance(target, dict):
            if target.get("/Type") == "/Page":
                return "page"
            if "/S" in target:
                return action_chain(objects, target, depth + 1)
            if target.get("/Subtype") == "/Popup":
                return {"popup": norm(objects, target.get("/Rect"), depth + 1)}
            return target.get("/Subtype", "object")
        return norm(objects, target, depth + 1)
    if isinstance(v, str) and v.startswith("u:"):
        return v[2:].replace("\r\n", "\n").replace("\r", "\n")
    return v


def action_chain(objects, action, depth):
    """An action and the actions its Next chain holds, in order, as a list."""
    chain = []
    seen = set()
    while isinstance(action, dict) and len(chain) < 16:
        chain.append({k: norm(objects, x, depth) for k, x in action.items() if k != "/Next"})
        following = action.get("/Next")
        if isinstance(following, str) and following.endswith(" R"):
            if following in seen:
                break
            seen.add(following)
            following = value_of(objects, following)
        action = following
    return chain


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
            entry = {"/Subtype": d.get("/Subtype"), **{k: norm(objects, d[k]) for k in KEYS if k in d}}
            # A link's border style without a width of its own takes the
            # width of its Border.
            border = norm(objects, d.get("/Border"))
            if entry["/Subtype"] == "/Link" and isinstance(border, list) and len(border) >= 3:
                bs = entry.get("/BS")
                bs = dict(bs) if isinstance(bs, dict) else {}
                bs.setdefault("/W", border[2])
                entry["/BS"] = bs
            entries.append(entry)
        result.append(entries)
    print(json.dumps(result, indent=1, sort_keys=True))


def semantic(entry):
    """An entry as it means: solid borders alike however they are written,
    numbers to one decimal."""
    def rounded(v):
        if isinstance(v, float):
            return round(v, 1)
        if isinstance(v, list):
            return [rounded(x) for x in v]
        if isinstance(v, dict):
            return {k: rounded(x) for k, x in v.items()}
        return v
    e = rounded(dict(entry))
    bs = e.get("/BS", {})
    if isinstance(bs, dict):
        bs = dict(bs)
        if bs.get("/D") == [] or bs.get("/S", "/S") == "/S":
            bs.pop("/D", None)
            bs["/S"] = "/S"
        bs.pop("/Type", None)
        e["/BS"] = bs
    return e


def compare(before, after):
    """Per page and subtype, the entries of the imported kinds that differ,
    the annotations of other kinds that are not kept as they were."""
    def load(path):
        out = subprocess.run([sys.executable, __file__, "summary", path], check=True, capture_output=True).stdout
        return json.loads(out)
    imported = {"/Square", "/Circle", "/Line", "/Ink", "/FreeText", "/Text", "/Link", "/Stamp"}
    lines = []
    for number, (p, q) in enumerate(zip(load(before), load(after)), 1):
        groups = {}
        for side, entries in (("before", p), ("after", q)):
            for e in entries:
                groups.setdefault(e["/Subtype"], {"before": [], "after": []})[side].append(semantic(e))
        for subtype, sides in sorted(groups.items()):
            key = lambda e: json.dumps(e.get("/Rect"))
            b, a = sorted(sides["before"], key=key), sorted(sides["after"], key=key)
            if len(b) != len(a):
                lines.append("page %d %s: %d before, %d after" % (number, subtype, len(b), len(a)))
                continue
            for x, y in zip(b, a):
                keys = KEYS if subtype in imported else set(x) | set(y)
                for k in sorted(set(keys) & (set(x) | set(y))):
                    if x.get(k) != y.get(k):
                        lines.append("page %d %s %s: %s != %s" % (number, subtype, k, json.dumps(x.get(k)),
                                                                 json.dumps(y.get(k))))
    print("\n".join(lines))


ENTITIES = (("&spc;", " "), ("&cr;", "\n"), ("&lf;", "\r"), ("&tab;", "\t"), ("&eq;", "="), ("&slqt;", "'"),
            ("&quot;", '"'), ("&lt;", "<"), ("&gt;", ">"), ("&&;", "&"))


def comment_fields(path):
    """Per page, per annotation: its fields as (path, text) pairs, with the
    toolkit's entities read back."""
    import re
    data = open(path, "rb").read().decode("cp1252")
    pages = []
    for page in re.finditer(r"<page number=\"(\d+)\">(.*?)</page>", data, re.S):
        annots = []
        for annot in re.finditer(r"<annot( id=\"\d+\")?>(.*?)\n\t</annot>", page.group(2), re.S):
            fields = []
            for m in re.finditer(r"<(\w+)((?: \w+=\"[^\"]*\")*)>([^<]*)", annot.group(2)):
                name, attributes, text = m.group(1), m.group(2), m.group(3)
                for a, b in ENTITIES:
                    text = text.replace(a, b)
                fields.append((name, text.strip("\r\n\t")))
                for am in re.finditer(r" (\w+)=\"([^\"]*)\"", attributes):
                    value = am.group(2)
                    for a, b in ENTITIES:
                        value = value.replace(a, b)
                    fields.append((name + "@" + am.group(1), value))
            annots.append(fields)
        pages.append(annots)
    return pages


def same_value(a, b):
    def numbers(t):
        try:
            return [float(x) for x in t.replace(",", " ").split()]
        except ValueError:
            return None
    na, nb = numbers(a), numbers(b)
    if na is not None and nb is not None and na and len(na) == len(nb):
        return all(abs(x - y) < 0.01 for x, y in zip(na, nb))
    import re
    pic = lambda t: re.sub(r"stamp\d+\.", "stampN.", t)
    return pic(a) == pic(b)


def kept_fields(first, second):
    """The fields of the first comment file that the second does not keep:
    each annotation's fields, in order, must be in the second's annotation
    with the same value (numbers alike to 0.01; an empty title may become
    the user's name, an empty open false)."""
    lines = []
    for number, (p, q) in enumerate(zip(comment_fields(first), comment_fields(second)), 1):
        if len(p) != len(q):
            lines.append("page %d: %d annotations, then %d" % (number, len(p), len(q)))
            continue
        for index, (a, b) in enumerate(zip(p, q)):
            rest = list(b)
            for name, text in a:
                match = next((i for i, (n, t) in enumerate(rest) if n == name and (
                    same_value(text, t) or (name == "title" and text == "") or (name == "open" and text == ""))), None)
                if match is None:
                    lines.append("page %d annotation %d: %s %r" % (number, index + 1, name, text))
                else:
                    del rest[match]
    print("\n".join(lines))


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


TURNED_KINDS = ("Square", "Circle", "Line", "Ink", "FreeText", "Stamp", "Text")


def make_turned(out, blank):
    import pikepdf
    info = [(r, k) for r in (0, 90, 180, 270) for k in TURNED_KINDS]
    doc = fitz.open()
    for rotation, _ in info:
        doc.new_page(width=400, height=300).set_rotation(rotation)
    data = doc.tobytes()
    for number, (_, kind) in enumerate(info):
        doc = fitz.open("pdf", data)
        page = doc[number]
        box = fitz.Rect(100, 80, 300, 140)
        if kind == "Square":
            a = page.add_rect_annot(box)
        elif kind == "Circle":
            a = page.add_circle_annot(box)
        elif kind == "Line":
            a = page.add_line_annot(fitz.Point(110, 90), fitz.Point(290, 130))
        elif kind == "Ink":
            a = page.add_ink_annot([[(110, 90), (200, 130), (290, 90)]])
        elif kind == "FreeText":
            a = page.add_freetext_annot(box, "Free text here", fontsize=14, fontname="Helv", text_color=(0, 0, 1))
        elif kind == "Stamp":
            a = page.add_stamp_annot(box, stamp=0)
        else:
            a = page.add_text_annot(fitz.Point(150, 100), "a note")
        if kind in ("Square", "Circle", "Line", "Ink"):
            a.set_colors(stroke=(1, 0, 0))
            a.set_border(width=2)
        a.update()
        data = doc.tobytes()
    # The boxes moved off the origin, the annotations with them; the stamp
    # drawn without a font (one that needs resources comes back without its
    # drawing).
    pdf = pikepdf.open(io.BytesIO(data))
    dx, dy = 30, 50

    def moved(values):
        return pikepdf.Array([float(v) + (dx if i % 2 == 0 else dy) for i, v in enumerate(values)])
    for page in pdf.pages:
        page.MediaBox = moved(page.MediaBox)
        for a in page.get("/Annots", []):
            a.Rect = moved(a.Rect)
            if "/L" in a:
                a.L = moved(a.L)
            if "/InkList" in a:
                a.InkList = pikepdf.Array([moved(stroke) for stroke in a.InkList])
            if "/Popup" in a:
                a.Popup.Rect = moved(a.Popup.Rect)
            if a.Subtype == "/Stamp":
                form = a.AP.N
                b = [float(v) for v in form.BBox]
                form.write(b"1 0 0 rg %g %g %g %g re f" % (b[0], b[1], b[2] - b[0], b[3] - b[1]))
                del form["/Resources"]
    pdf.save(out)
    for page in pdf.pages:
        del page["/Annots"]
    pdf.save(blank)


def make_named_stamps(out, blank):
    import pikepdf
    doc = fitz.open()
    for rotation in (0, 90, 0, 90):
        page = doc.new_page(width=400, height=300)
        page.set_rotation(rotation)
        page.add_stamp_annot(fitz.Rect(100, 80, 300, 140), stamp=0).update()
    pdf = pikepdf.open(io.BytesIO(doc.tobytes()))
    for page in list(pdf.pages)[2:]:
        for a in page.Annots:
            del a["/AP"]
    pdf.save(out)
    for page in pdf.pages:
        del page["/Annots"]
    pdf.save(blank)


def make_unnamed_stamps(out):
    import pikepdf
    doc = fitz.open()
    for rotation in (0, 90):
        page = doc.new_page(width=400, height=300)
        page.set_rotation(rotation)
        page.add_stamp_annot(fitz.Rect(100, 80, 300, 140), stamp=0).update()
    pdf = pikepdf.open(io.BytesIO(doc.tobytes()))
    for number, page in enumerate(pdf.pages):
        for a in page.Annots:
            for key in ("/Name", "/NM"):
                if key in a:
                    del a[key]
            if number == 1:
                a.NM = pikepdf.String("turned stamp")
    pdf.save(out)


def shown_rect(rect, box, rotate):
    """A user-space rectangle on the displayed page, from its top left."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    xs, ys = [], []
    for x in (rect[0], rect[2]):
        for y in (rect[1], rect[3]):
            u, v = x - x0, y - y0
            p = {0: (u, h - v), 90: (v, u), 180: (w - u, v), 270: (h - v, w - u)}[rotate % 360]
            xs.append(p[0])
            ys.append(p[1])
    return min(xs), min(ys), max(xs), max(ys)


def changed_pixels(pdf, number, where):
    import os
    rasters = []
    for hide in (False, True):
        stem = os.path.join(where, "hidden" if hide else "shown")
        subprocess.run(["/usr/bin/pdftoppm", "-r", "72", "-f", str(number), "-l", str(number), "-singlefile"] +
                       (["-hide-annotations"] if hide else []) + [pdf, stem], check=True)
        data = open(stem + ".ppm", "rb").read()
        w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
        rasters.append(data[len(data) - w * h * 3:])
    a, b = rasters
    return {(i // 3 % w, i // 3 // w) for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]}


def drawn(path, original):
    import tempfile
    where = tempfile.mkdtemp()
    objects = qpdf_objects(path)
    data = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=qpdf", path], check=True,
                                     capture_output=True).stdout)["qpdf"][1]
    for number, (_, page) in enumerate(pages(objects, data["trailer"]["value"]), 1):
        box = [float(v) for v in page["/MediaBox"]]
        rotate = int(page.get("/Rotate", 0))
        annots = page.get("/Annots", [])
        if isinstance(annots, str):
            annots = value_of(objects, annots) or []
        annots = [value_of(objects, a) or {} for a in annots]
        annots = [a for a in annots if a.get("/Subtype") not in (None, "/Popup")]
        changed = changed_pixels(path, number, where)
        state = "nothing" if not changed else "inside"
        kinds = ",".join(a["/Subtype"][1:] for a in annots)
        if any(a["/Subtype"] == "/Text" for a in annots):
            expected = changed_pixels(original, number, where)
            xs, ys = [x for x, _ in expected], [y for _, y in expected]
            if expected and any(not (min(xs) - 2 <= x <= max(xs) + 2 and min(ys) - 2 <= y <= max(ys) + 2)
                                for x, y in changed):
                state = "outside"
        else:
            rects = [shown_rect([float(v) for v in a["/Rect"]], box, rotate) for a in annots]
            if any(not any(r[0] - 1 <= x <= r[2] + 1 and r[1] - 1 <= y <= r[3] + 1 for r in rects)
                   for x, y in changed):
                state = "outside"
        print("%d %s %s" % (rotate, kinds, state))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], [int(r) for r in (sys.argv[3] if len(sys.argv) > 3 else "0").split(",")])
    elif sys.argv[1] == "make-shared":
        make_shared(sys.argv[2])
    elif sys.argv[1] == "summary":
        summary(sys.argv[2])
    elif sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "kept-fields":
        kept_fields(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "dangling":
        dangling(sys.argv[2])
    elif sys.argv[1] == "make-turned":
        make_turned(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "make-named-stamps":
        make_named_stamps(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "make-unnamed-stamps":
        make_unnamed_stamps(sys.argv[2])
    elif sys.argv[1] == "drawn":
        drawn(sys.argv[2], sys.argv[3])
