#!/usr/bin/env python3
"""Compares two PDF files through qpdf's JSON: the same pages, and every
object of the first (object and cross-reference stream containers aside)
present in the second with the same value and the same decoded stream data.
Prints the differences and exits 1 when there are any."""
import json
import subprocess
import sys


def load(path):
    out = subprocess.run(
        ["qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages", "--decode-level=generalized",
         "--json-stream-data=inline", path],
        capture_output=True, check=False)
    if out.returncode not in (0, 3):
        sys.exit(f"qpdf --json failed on {path}: {out.stderr.decode(errors='replace')}")
    return json.loads(out.stdout)


def objects(doc):
    return {k: v for k, v in doc["qpdf"][1].items() if k.startswith("obj:")}


def container(value):
    stream = value.get("stream")
    return stream is not None and stream.get("dict", {}).get("/Type") in ("/ObjStm", "/XRef")


def main():
    a, b = load(sys.argv[1]), load(sys.argv[2])
    problems = []
    pa = [p["object"] for p in a["pages"]]
    pb = [p["object"] for p in b["pages"]]
    if pa != pb:
        problems.append(f"pages differ: {pa} / {pb}")
    oa, ob = objects(a), objects(b)
    for key, value in oa.items():
        if container(value):
            continue
        if key not in ob:
            problems.append(f"{key} missing")
        elif ob[key] != value:
            problems.append(f"{key} differs: {json.dumps(value)[:200]} / {json.dumps(ob[key])[:200]}")
    for p in problems[:20]:
        print(p)
    sys.exit(1 if problems else 0)


main()
