#!/usr/bin/python3
"""The comparison side of bench/comment_bench.sh, done with PyMuPDF.

  comment_fitz.py export PDF OUT.json FOLDER   reads every annotation of the
      eight kinds (rectangle, colours, texts, border, points, line ends, link
      targets) into OUT.json and saves each stamp's pictures into FOLDER
  comment_fitz.py import PDF IN.json OUT.pdf   removes the page's annotations
      and adds each of them back from IN.json, with its appearance, then saves
"""
import gc
import json
import os
import re
import sys

import fitz

KINDS = {"Circle", "Square", "Line", "Ink", "Stamp", "FreeText", "Text"}

# This PyMuPDF loses track of page and annotation objects that the
# collector frees while others of the same page live, so they are all kept.
gc.disable()
KEPT = []


def export(path, out, folder):
    os.makedirs(folder, exist_ok=True)
    doc = fitz.open(path)
    pages = []
    pictures = 0
    for page in doc:
        KEPT.append(page)
        items = []
        for link in page.get_links():
            items.append({"type": "Link", "rect": list(link["from"]), "uri": link.get("uri", ""),
                          "page": link.get("page", -1)})
        for annot in page.annots():
            KEPT.append(annot)
            kind = annot.type[1]
            if kind not in KINDS:
                continue
            info = annot.info
            item = {"type": kind, "rect": list(annot.rect), "colors": annot.colors, "opacity": annot.opacity,
                    "border": annot.border, "title": info.get("title", ""), "content": info.get("content", ""),
                    "subject": info.get("subject", ""), "name": info.get("name", ""),
                    "date": info.get("creationDate", "")}
            if kind in ("Line", "Ink"):
                item["vertices"] = annot.vertices
                item["line_ends"] = annot.line_ends
            if kind == "Stamp":
                resources = doc.xref_get_key(annot.xref, "AP/N/Resources/XObject")
                for word in re.findall(r"(\d+) \d+ R", resources[1]):
                    if doc.xref_get_key(int(word), "Subtype")[1] == "/Image":
                        picture = doc.extract_image(int(word))
                        pictures += 1
                        name = os.path.join(folder, "stamp%d.%s" % (pictures, picture["ext"]))
                        with open(name, "wb") as f:
                            f.write(picture["image"])
                        item.setdefault("images", []).append(name)
            items.append(item)
        pages.append(items)
    with open(out, "w") as f:
        json.dump(pages, f)


def import_(path, source, out):
    kept = KEPT
    doc = fitz.open(path)
    pages = json.load(open(source))
    for number, items in enumerate(pages):
        page = doc[number]
        kept.append(page)
        # Every annotation of the page goes (the fixture holds only these
        # kinds and their popups).
        doc.xref_set_key(page.xref, "Annots", "null")
        page = doc.reload_page(page)
        kept.append(page)
        for item in items:
            kind = item["type"]
            rect = fitz.Rect(item["rect"])
            if kind == "Link":
                page.insert_link({"kind": fitz.LINK_URI, "from": rect, "uri": item["uri"]})
                continue
            if kind == "Circle":
                a = page.add_circle_annot(rect)
            elif kind == "Square":
                a = page.add_rect_annot(rect)
            elif kind == "Line":
                v = item["vertices"]
                a = page.add_line_annot(v[0], v[1])
            elif kind == "Ink":
                a = page.add_ink_annot([item["vertices"]] if item["vertices"] and not isinstance(item["vertices"][0][0], list)
                                       else item["vertices"])
            elif kind == "Stamp":
                a = page.add_stamp_annot(rect)
            elif kind == "FreeText":
                a = page.add_freetext_annot(rect, item["content"], fontsize=12)
            else:
                a = page.add_text_annot(rect.tl, item["content"])
            kept.append(a)
            colors = item["colors"] or {}
            if kind not in ("FreeText", "Stamp"):
                a.set_colors(stroke=colors.get("stroke"), fill=colors.get("fill"))
            a.set_info(title=item["title"], content=item["content"], subject=item["subject"])
            a.update()
    doc.save(out, garbage=1)


if __name__ == "__main__":
    if sys.argv[1] == "export":
        export(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        import_(sys.argv[2], sys.argv[3], sys.argv[4])
