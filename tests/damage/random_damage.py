#!/usr/bin/python3
"""Random damage to files with incremental updates, read by quillet's rewrite
and the engine's stamp beside qpdf (pikepdf) and MuPDF.

Each trial takes one of several fixture shapes (made at the start by
ReportLab, PyMuPDF, qpdf and by hand, the same bytes on every run), picks a
region of it (a cross-reference table or stream, an object, a trailer, a
"startxref" line) and sets, deletes or inserts one or two bytes there.  The
trial's damage depends only on the seed and the trial's number.

Where qpdf and MuPDF agree on what the damaged file holds (each page's text,
the annotations, the page count):
- `quillet -in damaged -o out` must write a file that passes `qpdf --check`
  and shows the same, or fail with a message, writing nothing;
- `zentstamp` (the engine, with quillet for its repair run) must append a
  text stamp to a file that passes `qpdf --check`, shows the same plus the
  stamp on every page, or fail with a message and leave the file byte for
  byte as it was.
Where qpdf itself finds errors in the damaged input (a stream that does not
inflate), the output may carry those errors over, as qpdf's own rewrite
does, but no other.  Anything else is a loss, but for two results counted
apart: one that shows what the undamaged file shows where both show an
older update (a damaged "startxref" keyword makes them read the one before
it, a damaged header makes them take the newest object for none), and one
that shows a page both show empty with the undamaged file's text for it (a
damaged "stream" keyword or /Length makes them drop the newest content
stream that can still be read); in both, a page's text may differ from the
undamaged file's by the damaged bytes themselves.  The last line says "files tried N, agreements A, losses L" (and
", newer than both K", ", more than both M"); the exit code is 1 when there
was a loss.

  random_damage.py --quillet BIN --zentstamp BIN [--seed S] [--count N]
                   [--jobs J] [--keep DIR] [--trial K]...
"""
import argparse
import concurrent.futures
import hashlib
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

STAMP = "ZSTAMPQ"

# ---- fixtures -------------------------------------------------------------


def fixed_ids(data, start, tag):
    """PyMuPDF gives each save a new second file identifier: the ones written
    after `start` are replaced by a value of the same length taken from tag,
    so that the offsets stay and every run makes the same bytes."""
    head, rest = data[:start], data[start:]

    def same(m):
        return m.group(1) + hashlib.md5(tag.encode()).hexdigest().upper().encode() + b">"

    return head + re.sub(rb"(/ID\s*\[\s*<[0-9A-Fa-f]{32}>\s*<)[0-9A-Fa-f]{32}>", same, rest)


def reportlab_base():
    from reportlab import rl_config
    from reportlab.pdfgen import canvas
    rl_config.invariant = 1
    out = io.BytesIO()
    c = canvas.Canvas(out, pagesize=(300, 200), pageCompression=0)
    for text in ("VERSION 1 ALPHA", "SECOND PAGE"):
        c.setFont("Helvetica", 14)
        c.drawString(20, 150, text)
        c.showPage()
    c.save()
    return out.getvalue()


def fitz_update(data, tag, old, new, note=None, filler=0):
    """An incremental update by PyMuPDF: page 1's text `old` becomes `new`,
    with a text annotation when note is given, and `filler` lines of comment
    in the new content (an update longer than the 1,024 bytes at the end of
    a file that readers look at for its "startxref")."""
    import fitz
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "f.pdf")
        with open(path, "wb") as f:
            f.write(data)
        doc = fitz.open(path)
        page = doc[0]
        xref = page.get_contents()[0]
        stream = doc.xref_stream(xref)
        assert old.encode() in stream
        changed = stream.replace(old.encode(), new.encode()) + b"% filler line\n" * filler
        doc.update_stream(xref, changed, compress=False)
        if note:
            page.add_text_annot((50, 50), note)
        doc.save(path, incremental=True, encryption=0)
        doc.close()
        with open(path, "rb") as f:
            return fixed_ids(f.read(), len(data), tag)


def object_numbers(data):
    """Page 1's page object and content stream, the catalog, the info."""
    import pikepdf
    pdf = pikepdf.open(io.BytesIO(data))
    page = pdf.pages[0].obj
    found = {
        "page": page.objgen[0],
        "contents": page.Contents.objgen[0],
        "root": pdf.Root.objgen[0],
        "info": pdf.trailer.Info.objgen[0],
        "size": int(pdf.trailer.Size),
        "prev": int(re.findall(rb"startxref\s+(\d+)", data)[-1]),
    }
    pdf.close()
    return found


def stream_object(number, body, extra=b""):
    return b"%d 0 obj\n<< /Length %d%s >>\nstream\n%s\nendstream\nendobj\n" % (number, len(body), extra, body)


def xref_stream_bytes(rows, width=(1, 4, 2)):
    """The data of a cross-reference stream's rows (type, field 2, field 3)."""
    out = b""
    for row in rows:
        for value, w in zip(row, width):
            out += value.to_bytes(w, "big")
    return out


def index_of(numbers):
    runs = []
    for n in sorted(numbers):
        if runs and runs[-1][0] + runs[-1][1] == n:
            runs[-1][1] += 1
        else:
            runs.append([n, 1])
    return b" ".join(b"%d %d" % (a, b) for a, b in runs)


def page_text(old_content, new_text):
    return re.sub(rb"\(VERSION [^)]*\)", b"(" + new_text.encode() + b")", old_content)


def hand_stream_update(data):
    """A hand-made update with a Flate cross-reference stream: page 1's content
    stream is written anew."""
    import pikepdf
    n = object_numbers(data)
    pdf = pikepdf.open(io.BytesIO(data))
    content = pdf.pages[0].obj.Contents.read_bytes()
    pdf.close()
    out = data if data.endswith(b"\n") else data + b"\n"
    at = len(out)
    out += stream_object(n["contents"], page_text(content, "VERSION 2 BRAVO"))
    xnum = n["size"]
    xat = len(out)
    rows = zlib.compress(xref_stream_bytes([(1, at, 0), (1, xat, 0)]))
    extra = (b" /Type /XRef /Size %d /Index [%s] /W [1 4 2] /Root %d 0 R /Info %d 0 R /Prev %d /Filter /FlateDecode"
             % (xnum + 1, index_of([n["contents"], xnum]), n["root"], n["info"], n["prev"]))
    out += stream_object(xnum, rows, extra)
    out += b"startxref\n%d\n%%%%EOF\n" % xat
    return out


def hand_hybrid_update(data):
    """A hand-made hybrid update: its table lists a new content stream, the
    cross-reference stream its trailer names lists page 1's object anew, in
    an object stream, leading to it.  A reader that does not follow the
    stream shows page 1 as it was."""
    import pikepdf
    n = object_numbers(data)
    pdf = pikepdf.open(io.BytesIO(data))
    page = pdf.pages[0].obj
    content = page.Contents.read_bytes()
    page_dict = pikepdf.Dictionary(pdf.pages[0].obj).unparse()
    pdf.close()
    new_contents, objstm, xnum = n["size"], n["size"] + 1, n["size"] + 2
    page_dict = re.sub(rb"/Contents \d+ 0 R", b"/Contents %d 0 R" % new_contents, page_dict)
    assert b"/Contents %d 0 R" % new_contents in page_dict, page_dict
    out = data if data.endswith(b"\n") else data + b"\n"
    at_contents = len(out)
    out += stream_object(new_contents, page_text(content, "VERSION 2 BRAVO"))
    held = b"%d 0 " % n["page"]
    at_objstm = len(out)
    out += stream_object(objstm, held + page_dict, b" /Type /ObjStm /N 1 /First %d" % len(held))
    at_xref_stream = len(out)
    rows = xref_stream_bytes([(2, objstm, 0), (1, at_xref_stream, 0)])
    extra = (b" /Type /XRef /Size %d /Index [%s] /W [1 4 2]" % (xnum + 1, index_of([n["page"], xnum])))
    out += stream_object(xnum, rows, extra)
    at_table = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    out += b"%d 2\n%010d 00000 n \n%010d 00000 n \n" % (new_contents, at_contents, at_objstm)
    out += (b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R /Prev %d /XRefStm %d >>\nstartxref\n%d\n%%%%EOF\n"
            % (xnum + 1, n["root"], n["info"], n["prev"], at_xref_stream, at_table))
    return out


def qpdf_object_streams(data):
    with tempfile.TemporaryDirectory() as folder:
        src, dst = os.path.join(folder, "a.pdf"), os.path.join(folder, "b.pdf")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run(["/usr/bin/qpdf", "--object-streams=generate", "--static-id", src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def fixtures():
    """name -> bytes; each update changes what page 1 shows."""
    base = reportlab_base()
    table1 = fitz_update(base, "t1", "VERSION 1 ALPHA", "VERSION 2 BRAVO")
    objstm = qpdf_object_streams(base)
    objstm1 = fitz_update(objstm, "o1", "VERSION 1 ALPHA", "VERSION 2 BRAVO", note="second")
    return {
        "table-one-update": table1,
        "table-two-updates": fitz_update(table1, "t2", "VERSION 2 BRAVO", "VERSION 3 CHARLIE", note="third"),
        "table-long-update": fitz_update(base, "t3", "VERSION 1 ALPHA", "VERSION 2 BRAVO", filler=200),
        "stream-update": hand_stream_update(base),
        "object-streams-update": objstm1,
        "object-streams-two-updates": fitz_update(objstm1, "o2", "VERSION 2 BRAVO", "VERSION 3 CHARLIE"),
        "hybrid-update": hand_hybrid_update(base),
    }


# ---- regions and damage ---------------------------------------------------


def regions(data):
    """(kind, start, end) of each part of the file that damage is put in."""
    found = []
    for m in re.finditer(rb"(?m)^(\d+) (\d+) obj\b", data):
        end = data.find(b"endobj", m.end())
        end = len(data) if end < 0 else end + 6
        # The object's dictionary: its bytes up to its data, if any.
        head = data[m.end():end]
        head = head[:head.find(b"stream")] if b"stream" in head else head
        kind = "xref-stream" if re.search(rb"/Type\s*/XRef\b", head) else "object"
        found.append((kind, m.start(), end))
    for m in re.finditer(rb"(?m)^xref\s", data):
        end = data.find(b"trailer", m.end())
        found.append(("table", m.start(), len(data) if end < 0 else end))
    for m in re.finditer(rb"trailer\s*<<", data):
        end = data.find(b"startxref", m.end())
        found.append(("trailer", m.start(), len(data) if end < 0 else end))
    for m in re.finditer(rb"startxref\s+\d+\s+%%EOF", data):
        found.append(("startxref", m.start(), m.end()))
    return found


BYTES = b"0123456789 \n\rnfobjxreftrailer<>/[]RDa"


def damage(data, rnd):
    """One or two bytes set, deleted or inserted in one region; the damaged
    bytes and what was done."""
    parts = regions(data)
    kinds = sorted({k for k, _, _ in parts})
    kind = rnd.choice(kinds)
    chosen = [p for p in parts if p[0] == kind]
    # The newest parts are damaged more often: their loss is what shows.
    _, start, end = chosen[-1] if rnd.random() < 0.5 else rnd.choice(chosen)
    out = bytearray(data)
    done = []
    for _ in range(rnd.choice((1, 1, 2))):
        at = rnd.randrange(start, max(start + 1, min(end, len(out))))
        op = rnd.choice(("set", "delete", "insert"))
        value = rnd.choice(BYTES) if rnd.random() < 0.7 else rnd.randrange(256)
        if op == "set":
            out[at] = value
        elif op == "delete":
            del out[at]
            end -= 1
        else:
            out.insert(at, value)
            end += 1
        done.append("%s@%d=%d" % (op, at, value) if op != "delete" else "delete@%d" % at)
    return bytes(out), kind, " ".join(done)


# ---- readings -------------------------------------------------------------


def words(text):
    return " ".join(text.split())


def reading_of(doc):
    pages = [words(p.get_text()) for p in doc]
    annotations = sum(len(list(p.annots())) for p in doc)
    return (len(pages), tuple(pages), annotations)


def mupdf_reading(data):
    import fitz
    fitz.TOOLS.mupdf_display_errors(False)
    try:
        doc = fitz.open(stream=data, filetype="pdf")
        if doc.page_count == 0:
            return None
        return reading_of(doc)
    except Exception:
        return None


# The colour of the stamp's text as MuPDF reports it: the stamp is told from
# the page's own (black) text by it, wherever it stands and however a narrow
# page breaks it into lines.
STAMP_COLOR = 0xFF0000


def stamped_reading(data):
    """What MuPDF shows of a stamped file, the stamp's text left out (as
    mupdf_reading shows it), and the stamp's text on each page, its blanks
    and line breaks left out; None when MuPDF cannot read the file."""
    import fitz
    fitz.TOOLS.mupdf_display_errors(False)
    try:
        doc = fitz.open(stream=data, filetype="pdf")
        if doc.page_count == 0:
            return None
        pages, stamps = [], []
        for p in doc:
            stamp = [s["text"] for block in p.get_text("dict")["blocks"] for line in block.get("lines", [])
                     for s in line["spans"] if s["color"] == STAMP_COLOR]
            # The page's own text as mupdf_reading has it, less the stamp's
            # words, each once, from the end.
            own = p.get_text().split()
            for w in reversed(" ".join(stamp).split()):
                for k in range(len(own) - 1, -1, -1):
                    if own[k] == w:
                        del own[k]
                        break
            pages.append(" ".join(own))
            stamps.append("".join("".join(stamp).split()))
        annotations = sum(len(list(p.annots())) for p in doc)
        return (len(pages), tuple(pages), annotations), stamps
    except Exception:
        return None


def mupdf_stamp_shows(data, number):
    """True when text that MuPDF adds to page `number` of the file shows,
    written as a literal string as the engine writes its stamps (MuPDF's
    own hex string would end a hex string that the damaged page leaves
    open, and show where the engine's could not)."""
    import fitz
    fitz.TOOLS.mupdf_display_errors(False)
    try:
        doc = fitz.open(stream=data, filetype="pdf")
        page = doc[number]
        page.insert_text((20, 20), STAMP, fontsize=10)
        hex_form = b"[<" + STAMP.encode().hex().encode() + b">]TJ"
        for xref in reversed(page.get_contents()):
            text = doc.xref_stream(xref)
            if hex_form in text:
                doc.update_stream(xref, text.replace(hex_form, b"(" + STAMP.encode() + b")Tj"))
                break
        again = fitz.open(stream=doc.tobytes(), filetype="pdf")
        return STAMP in again[number].get_text().split()
    except Exception:
        return False


def qpdf_rewrite(data):
    """qpdf's rewrite of the file, None when it fails."""
    import pikepdf
    try:
        with pikepdf.open(io.BytesIO(data)) as pdf:
            out = io.BytesIO()
            pdf.save(out)
    except Exception:
        return None
    return out.getvalue()


def qpdf_reading(data):
    """What qpdf's rewrite of the file shows, read by MuPDF."""
    out = qpdf_rewrite(data)
    return None if out is None else mupdf_reading(out)


def qpdf_check_errors(path):
    """qpdf --check's exit code (0 sound, 3 warnings only, 2 errors) and its
    errors, object numbers left out (a rewrite numbers objects anew)."""
    r = subprocess.run(["/usr/bin/qpdf", "--check", path], capture_output=True)
    said = (r.stdout + r.stderr).decode("latin-1").splitlines()
    errors = {re.sub(r"object \d+ \d+", "object", line) for line in said if line.startswith("ERROR:")}
    return r.returncode, errors


def qpdf_check(path):
    return qpdf_check_errors(path)[0]


class InputCheck:
    """What qpdf --check says of the damaged input, and the errors that its
    own rewrite of the input carries over (found once, when first asked)."""

    def __init__(self, data, folder):
        self.data, self.folder = data, folder
        path = os.path.join(folder, "damaged.pdf")
        with open(path, "wb") as f:
            f.write(data)
        self.warned = qpdf_check(path) != 0
        self._carried = None

    def carried(self):
        if self._carried is None:
            self._carried = set()
            out = qpdf_rewrite(self.data) if self.warned else None
            if out is not None:
                path = os.path.join(self.folder, "qpdf-out.pdf")
                with open(path, "wb") as f:
                    f.write(out)
                self._carried = qpdf_check_errors(path)[1]
        return self._carried


def passes_check(path, check):
    """The output passes qpdf --check; where qpdf warns about the damaged
    input itself, warnings about the bytes carried over from it (an object
    written as it was read) are allowed, and errors only where qpdf's own
    rewrite of the input has the same ones."""
    code, errors = qpdf_check_errors(path)
    if code == 0 or (code == 3 and check.warned):
        return True
    return code == 2 and check.warned and bool(errors) and errors <= check.carried()


def run(args, env):
    r = subprocess.run(args, capture_output=True, env=env, timeout=120)
    return r.returncode, (r.stdout + r.stderr).decode("latin-1")


def common_prefix(a, b):
    n = min(len(a), len(b))
    k = 0
    step = 4096
    while k < n and a[k:k + step] == b[k:k + step]:
        k += step
    while k < n and a[k] == b[k]:
        k += 1
    return min(k, n)


# A result that is not the peers' but the undamaged file's own: the newest
# update, where a damaged "startxref" keyword makes the peers read the one
# before it.  Counted apart, not as a loss.
NEWER = "newer"
# A result that shows text on a page both peers show empty, and that text is
# the undamaged file's for the page but for the damaged bytes (at most two
# set, deleted or inserted).  Counted apart, not as a loss.  (Where they show
# an older update's text there, it counts as newer.)
MORE = "more"


def edits_apart(a, b):
    """The number of single characters set, deleted or inserted that make a b."""
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        last, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            last, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, last + (ca != cb))
    return row[len(b)]


def not_the_peers(got, agreed, whole):
    """NEWER or MORE where the result is one of those, else None.  Where
    the peers do not show the undamaged file, a page may show its
    undamaged text but for the damaged bytes themselves: the newest
    definition, read as the damaged file holds it.  (The updates' texts are
    further apart than that.)"""
    if got == whole:
        return NEWER
    if agreed == whole or got[0] != agreed[0] or got[2] != agreed[2] or got[0] != whole[0]:
        return None
    older = False
    for mine, theirs, undamaged in zip(got[1], agreed[1], whole[1]):
        if mine == theirs:
            continue
        if not mine or edits_apart(mine.replace(" ", ""), undamaged.replace(" ", "")) > 2:
            return None
        older = older or bool(theirs)
    return NEWER if older else MORE


def try_quillet(tool, damaged, agreed, whole, check, folder, env):
    src, out = os.path.join(folder, "q-in.pdf"), os.path.join(folder, "q-out.pdf")
    with open(src, "wb") as f:
        f.write(damaged)
    code, said = run([tool, "-in", src, "-o", out], env)
    with open(src, "rb") as f:
        if f.read() != damaged:
            return "the input was changed"
    if code != 0:
        if os.path.exists(out):
            return "failed (%d) but wrote its output" % code
        if not said.strip():
            return "failed (%d) without a message" % code
        return None
    if not os.path.exists(out):
        return "exit 0 without an output"
    if not passes_check(out, check):
        return "exit 0, its output fails qpdf --check"
    with open(out, "rb") as f:
        got = mupdf_reading(f.read())
    if got != agreed:
        return (got is not None and not_the_peers(got, agreed, whole)) or "exit 0, shows %r" % (got,)
    return None


def try_engine(tool, damaged, agreed, whole, check, folder, env):
    path = os.path.join(folder, "e.pdf")
    with open(path, "wb") as f:
        f.write(damaged)
    code, said = run([tool, path, "--text", "-5,0,0,0,0xFF,0,0,0,10", "Helvetica", STAMP], env)
    with open(path, "rb") as f:
        stamped = f.read()
    if code != 0:
        if stamped != damaged:
            return "failed (%d) and changed the file" % code, None
        if not said.strip():
            return "failed (%d) without a message" % code, None
        return None, None
    # The engine's own reading appends to the document it read; a repair
    # run's rewrite keeps no more of the input than its first bytes.
    way = "own" if common_prefix(stamped, damaged) >= len(damaged) // 2 else "repair"
    if not passes_check(path, check):
        return "exit 0, the stamped file fails qpdf --check", way
    reading = stamped_reading(stamped)
    if reading is None:
        return "exit 0, the stamped file cannot be read", way
    got, stamps = reading
    # Damage to a page's content (an array or a string that does not close)
    # may hide what is drawn after it: a page lacks the stamp only where
    # text that MuPDF itself adds to the damaged page shows, and to the
    # stamped one (where the content was cut at its end, a string left open
    # runs on into what follows, where in the damaged file the bytes after
    # the content may close it).  A damaged object that the stamp leaves as
    # it was may make MuPDF rebuild the file and lose what comes after it:
    # the stamp shows where it shows in qpdf's rewrite of the stamped file.
    through_qpdf = None
    for page, stamp in enumerate(stamps):
        if STAMP not in stamp and mupdf_stamp_shows(damaged, page) and mupdf_stamp_shows(stamped, page):
            if through_qpdf is None:
                out = qpdf_rewrite(stamped)
                through_qpdf = (out is not None and stamped_reading(out)) or (None, [])
            if page >= len(through_qpdf[1]) or STAMP not in through_qpdf[1][page]:
                return "exit 0, page %d lacks the stamp" % (page + 1), way
    if got != agreed:
        return not_the_peers(got, agreed, whole) or "exit 0, shows %r" % (got,), way
    return None, way


def trial(job):
    number, seed, shape, data, whole, tools, keep = job
    rnd = random.Random("%d:%d" % (seed, number))
    damaged, kind, ops = damage(data, rnd)
    qpdf, mupdf = qpdf_reading(damaged), mupdf_reading(damaged)
    result = {"number": number, "shape": shape, "kind": kind, "ops": ops, "agreed": False, "losses": []}
    if qpdf is None or qpdf != mupdf:
        return result
    result["agreed"] = True
    env = dict(os.environ)
    with tempfile.TemporaryDirectory() as folder:
        env["PELORIN_HOME"] = folder
        check = InputCheck(damaged, folder)
        why = try_quillet(tools["quillet"], damaged, qpdf, whole, check, folder, env)
        if why:
            result["losses"].append(("quillet", why))
        why, way = try_engine(tools["zentstamp"], damaged, qpdf, whole, check, folder, env)
        if why:
            result["losses"].append(("engine-" + way, why))
    if result["losses"] and keep:
        with open(os.path.join(keep, "trial-%d-%s.pdf" % (number, shape)), "wb") as f:
            f.write(damaged)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillet", required=True)
    parser.add_argument("--zentstamp", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", help="a folder for the damaged files of the losses")
    parser.add_argument("--trial", type=int, action="append", help="only these trials")
    parser.add_argument("--quiet", action="store_true", help="no line for each loss")
    a = parser.parse_args()
    shapes = fixtures()
    # Each undamaged shape is read alike by both, first.
    wholes = {}
    for name, data in shapes.items():
        wholes[name] = qpdf_reading(data)
        assert wholes[name] == mupdf_reading(data), name
    names = sorted(shapes)
    tools = {"quillet": os.path.abspath(a.quillet), "zentstamp": os.path.abspath(a.zentstamp)}
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
    numbers = a.trial or range(a.count)
    jobs = []
    for n in numbers:
        name = names[n % len(names)]
        jobs.append((n, a.seed, name, shapes[name], wholes[name], tools, a.keep))
    tried = agreed = newer = more = 0
    losses = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for r in pool.map(trial, jobs, chunksize=4):
            tried += 1
            agreed += r["agreed"]
            for who, why in r["losses"]:
                if why == NEWER:
                    newer += 1
                    continue
                if why == MORE:
                    more += 1
                    continue
                losses[who] = losses.get(who, 0) + 1
                if not a.quiet:
                    print("loss: trial %d, %s, %s damaged (%s): %s %s"
                          % (r["number"], r["shape"], r["kind"], r["ops"], who, why))
    total = sum(losses.values())
    detail = ", ".join("%s %d" % kv for kv in sorted(losses.items()))
    print("files tried %d, agreements %d, losses %d%s%s%s" % (tried, agreed, total, " (" + detail + ")" if detail else "",
                                                          ", newer than both %d" % newer if newer else "",
                                                          ", more than both %d" % more if more else ""))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
