#!/usr/bin/python3
"""Compares a quillet form XML file with what qpdf reads from the PDF file.

  form_oracle.py compare PDF XML   every widget of a text, button or choice
                                   field and no other: names, kinds, flags,
                                   values and pages; prints OK or the
                                   differences, one a line
  form_oracle.py fields PDF        qpdf's view, one widget a line:
                                   name|type|flags|value|default|page|AS
                                   (values as qpdf's JSON gives them:
                                   u:text, /name, [list])
  form_oracle.py standard XML      the file with the toolkit's entities
                                   mapped to XML ones (for xmllint)
  form_oracle.py boxes PDF         one widget a line: name|page|the size of
                                   its Rect|the size of its normal
                                   appearance's BBox|whether pdftoppm shows
                                   the widget changing pixels inside its
                                   rectangle on the displayed page ("drawn"),
                                   none ("blank") or some outside ("outside")
"""
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

ENTITIES = [("&spc;", " "), ("&slqt;", "&apos;"), ("&lf;", "&#13;"), ("&cr;", "&#10;"),
            ("&tab;", "&#9;"), ("&eq;", "="), ("&&;", "&amp;")]


def standard(text):
    for a, b in ENTITIES:
        text = text.replace(a, b)
    return '<?xml version="1.0" encoding="ISO-8859-1"?>\n' + text


def qpdf_fields(path):
    out = subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=acroform", path],
                         check=True, capture_output=True).stdout
    return json.loads(out)["acroform"]["fields"]


def text_of(v):
    """A qpdf JSON value as the form XML writes it."""
    if v is None:
        return ""
    if isinstance(v, list):
        return [text_of(x) for x in v]
    if isinstance(v, str):
        if v.startswith("u:"):
            return v[2:].encode("cp1252", "replace").decode("latin-1")
        if v.startswith("/"):
            return v[1:]
        if v.startswith("b:"):
            return bytes.fromhex(v[2:]).decode("latin-1")
    return str(v)


def bit(flags, n):
    return (flags >> (n - 1)) & 1


def kind_of(f):
    ff = f["fieldflags"]
    t = f["fieldtype"]
    if t == "/Tx":
        return "RichText" if bit(ff, 26) else "Text"
    if t == "/Btn":
        if bit(ff, 17):
            return "Button"
        return "Radio" if bit(ff, 16) else "CheckBox"
    if t == "/Ch":
        return "CombBox" if bit(ff, 18) else "ListBox"
    return None


def xml_widgets(path):
    """(page, element) for every field element that describes a widget."""
    with open(path, encoding="latin-1") as f:
        root = ET.fromstring(standard(f.read()).encode("latin-1"))
    out = []
    for page in root.findall("page"):
        n = int(page.get("number"))
        for field in page.findall("field"):
            if field.find("type") is None:
                out.append((n, field, None))        # a later widget of a written group
                continue
            group = field.find("group")
            if group is not None:
                for kid in group.findall("field"):
                    out.append((n, kid, field))
            else:
                out.append((n, field, None))
    return out


def child(e, name):
    c = e.find(name)
    return None if c is None else (c.text or "")


def compare(pdf, xml):
    problems = []
    fields = [f for f in qpdf_fields(pdf) if kind_of(f)]
    widgets = xml_widgets(xml)
    described = [(n, e, g) for n, e, g in widgets if e.find("type") is not None]
    by_name = {}
    for f in fields:
        by_name.setdefault(f["fullname"], []).append(f)
    used = set()
    for n, e, group in described:
        name = child(e, "name")
        candidates = [f for f in by_name.get(name, []) if f["annotation"]["object"] not in used
                      and f["pageposfrom1"] == n]
        if not candidates:
            problems.append("no widget of %r on page %d in qpdf" % (name, n))
            continue
        f = candidates[0]
        used.add(f["annotation"]["object"])
        ff = f["fieldflags"]
        if child(e, "type") != kind_of(f):
            problems.append("%s: type %s, qpdf %s" % (name, child(e, "type"), kind_of(f)))
        checks = {"readonly": ("1" if bit(ff, 1) else None)}
        kind = kind_of(f)
        if kind in ("Text", "RichText"):
            checks.update({"password": "1" if bit(ff, 14) else None, "multiline": str(bit(ff, 13)),
                           "notempty": str(bit(ff, 2)), "scroll": str(bit(ff, 24))})
        if kind in ("CombBox", "ListBox"):
            checks.update({"multiselect": str(bit(ff, 22))})
        if kind == "CombBox":
            checks["edit"] = str(bit(ff, 19))
        for key, want in checks.items():
            if child(e, key) != want:
                problems.append("%s: %s is %r, qpdf's flags %d give %r" % (name, key, child(e, key), ff, want))
        holder = group if group is not None else e
        value = holder.find("value")
        want = text_of(f["value"])
        if isinstance(want, list):
            got = [c.text or "" for c in value] if value is not None else None
        else:
            got = None if value is None else (value.text or "")
        if kind != "Button" and got != want:
            problems.append("%s: value %r, qpdf %r" % (name, got, want))
    for f in fields:
        if f["annotation"]["object"] not in used:
            problems.append("qpdf widget %s of %r on page %d is not in the file"
                            % (f["annotation"]["object"], f["fullname"], f["pageposfrom1"]))
    print("\n".join(problems) if problems else "OK")


def fields(pdf):
    def raw(v):
        if v is None:
            return ""
        if isinstance(v, list):
            return "[" + " ".join(raw(x) for x in v) + "]"
        return str(v).replace("\r", "\\r").replace("\n", "\\n")
    for f in qpdf_fields(pdf):
        print("%s|%s|%d|%s|%s|%d|%s" % (f["fullname"], f["fieldtype"], f["fieldflags"], raw(f["value"]),
                                         raw(f["defaultvalue"]), f["pageposfrom1"],
                                         f["annotation"]["appearancestate"]))


def boxes(pdf):
    import tempfile
    from annot_tool import changed_pixels, shown_rect
    out = subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf], check=True,
                         capture_output=True).stdout
    data = json.loads(out)["qpdf"][1]
    objects = {k[4:]: (v["stream"]["dict"] if "stream" in v else v.get("value")) for k, v in data.items()
               if k.startswith("obj:")}
    resolve = lambda v: objects.get(v) if isinstance(v, str) and v.endswith(" R") else v
    where = tempfile.mkdtemp()
    by_page = {}
    for f in qpdf_fields(pdf):
        by_page.setdefault(f["pageposfrom1"], []).append(f)
    pages = subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=pages", pdf], check=True,
                           capture_output=True).stdout
    page_objects = [p["object"] for p in json.loads(pages)["pages"]]
    for number, widgets in sorted(by_page.items()):
        page = objects[page_objects[number - 1]]
        box = [float(v) for v in resolve(page.get("/CropBox") or page["/MediaBox"])]
        changed = changed_pixels(pdf, number, where)
        rects = [[float(v) for v in resolve(objects[f["object"]]["/Rect"])] for f in widgets]
        shown = [shown_rect(r, box, int(page.get("/Rotate", 0))) for r in rects]
        within = lambda p, s: s[0] - 1 <= p[0] <= s[2] + 1 and s[1] - 1 <= p[1] <= s[3] + 1
        stray = any(not any(within(p, s) for s in shown) for p in changed)
        for f, rect, s in zip(widgets, rects, shown):
            normal = resolve(resolve(objects[f["object"]].get("/AP", {})).get("/N"))
            bbox = [float(v) for v in resolve(normal.get("/BBox", [0, 0, 0, 0]))] if normal else [0, 0, 0, 0]
            state = "outside" if stray else "drawn" if any(within(p, s) for p in changed) else "blank"
            print("%s|%d|%gx%g|%gx%g|%s" % (f["fullname"], number, abs(rect[2] - rect[0]), abs(rect[3] - rect[1]),
                                            abs(bbox[2] - bbox[0]), abs(bbox[3] - bbox[1]), state))


def main():
    what = sys.argv[1]
    if what == "compare":
        compare(sys.argv[2], sys.argv[3])
    elif what == "fields":
        fields(sys.argv[2])
    elif what == "boxes":
        boxes(sys.argv[2])
    elif what == "standard":
        with open(sys.argv[2], encoding="latin-1") as f:
            sys.stdout.write(standard(f.read()))


if __name__ == "__main__":
    main()
