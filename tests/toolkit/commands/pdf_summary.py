#!/usr/bin/python3
"""Prints a normalised summary of a PDF file read through qpdf's JSON, for
comparing a document before and after a round trip through quillet.

  pdf_summary.py outlines FILE   the outline: titles, open state, page of each
                                 destination, and each item's action chain
  pdf_summary.py destinations FILE
                                 per outline item: its title and its Dest
                                 array as the file holds it (pages as their
                                 position), null when it has none
"""
import base64
import json
import subprocess
import sys


def qpdf_json(path, key):
    out = subprocess.run(["/usr/bin/qpdf", "--json", "--json-key=" + key, "--json-stream-data=inline", path],
                         check=True, capture_output=True).stdout
    return json.loads(out)


class Objects:
    def __init__(self, path):
        data = qpdf_json(path, "qpdf")["qpdf"][1]
        self.objects = {k[4:]: v for k, v in data.items() if k.startswith("obj:")}
        self.pages = []

    def get(self, ref):
        return self.objects.get(ref)

    def value(self, v):
        """A value with references to dictionaries and streams followed."""
        if isinstance(v, str) and v.endswith(" R") and v[:-2].replace(" ", "").isdigit():
            target = self.get(v)
            if target is None:
                return None
            if "stream" in target:
                s = target["stream"]
                d = {k: self.norm(x) for k, x in s["dict"].items() if k not in ("/Length", "/Filter", "/DecodeParms")}
                d["data"] = base64.b64decode(s.get("data", "")).decode("latin-1")
                return d
            return target.get("value")
        return v

    def norm(self, v, depth=0):
        if isinstance(v, str) and v in self.pages:
            return "page %d" % (self.pages.index(v) + 1)
        v = self.value(v)
        if isinstance(v, bool) or v is None:
            return v
        if isinstance(v, (int, float)):
            return round(float(v), 3)
        if isinstance(v, str):
            return "ref" if v.endswith(" R") else v
        if isinstance(v, list):
            return [self.norm(x, depth + 1) for x in v]
        if isinstance(v, dict):
            if depth > 6:
                return "..."
            return {k: self.norm(x, depth + 1) for k, x in sorted(v.items()) if k not in ("/Next", "/Type")}
        return v


def file_spec(objects, v):
    v = objects.norm(v)
    if isinstance(v, str):
        return {"/F": v}
    return v


def action_chain(objects, ref):
    chain = []
    seen = set()
    while ref is not None and len(chain) < 64:
        if isinstance(ref, str):
            if ref in seen:
                break
            seen.add(ref)
        action = objects.value(ref)
        if not isinstance(action, dict):
            break
        item = objects.norm(action)
        if "/F" in action:
            item["/F"] = file_spec(objects, action["/F"])
        chain.append(item)
        ref = action.get("/Next")
    return chain


def outlines(path):
    objects = Objects(path)
    pages = qpdf_json(path, "pages")["pages"]
    objects.pages = [p["object"] for p in pages]

    def walk(items, depth):
        for item in items:
            node = objects.get(item["object"])["value"]
            line = {"title": item["title"], "open": item["open"], "page": item["destpageposfrom1"],
                    "count": node.get("/Count", 0), "flags": node.get("/F", 0),
                    "colour": [round(float(c), 2) for c in node.get("/C", [])]}
            if "/A" in node:
                line["actions"] = action_chain(objects, node["/A"])
            print("  " * depth + json.dumps(line, sort_keys=True))
            walk(item["kids"], depth + 1)

    walk(qpdf_json(path, "outlines")["outlines"], 0)


def destinations(path):
    objects = Objects(path)
    objects.pages = [p["object"] for p in qpdf_json(path, "pages")["pages"]]

    def walk(items):
        for item in items:
            node = objects.get(item["object"])["value"]
            print(json.dumps([item["title"], objects.norm(node["/Dest"]) if "/Dest" in node else None]))
            walk(item["kids"])

    walk(qpdf_json(path, "outlines")["outlines"])


if __name__ == "__main__":
    {"outlines": outlines, "destinations": destinations}[sys.argv[1]](sys.argv[2])
