#!/bin/bash
# Compares what two zentstamp binaries write (run by hand after speed work):
# a table of files from several producers and page-tree shapes is stamped by
# both with the same line stamps, and the outputs must be the same bytes but
# for the file identifier.
#
#   bench/stamp_compare.sh BEFORE_ZENTSTAMP AFTER_ZENTSTAMP
set -euo pipefail

before=${1:?usage: stamp_compare.sh BEFORE AFTER}
after=${2:?usage: stamp_compare.sh BEFORE AFTER}
py=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/stamp_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"
mkdir -p "$PELORIN_HOME" "$work/in"

"$py" - "$work/in" <<'EOF'
import os, sys, zlib
out_dir = sys.argv[1]

def write(name, objects, root=1, extra=b""):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for k in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[k]) if k in offsets else b"0000000000 00000 f \n"
    out += b"trailer\n<< /Size %d /Root %d 0 R %s >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, extra, xref)
    open(os.path.join(out_dir, name), "wb").write(out)

def stream(data, extra=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"

# Pages of every kind the engine meets: boxes own, inherited, referenced,
# cropped, rotated; resources inline, inherited, shared by reference, with a
# referenced /ProcSet; contents by reference, array, array object, missing.
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
kids, n = [], 10
variants = [
    b"/MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents %d 0 R",
    b"/Rotate 90 /Resources 6 0 R /Contents [%d 0 R]",
    b"/CropBox [30 40 500 700] /Rotate 180 /Resources << /ProcSet 7 0 R >> /Contents %d 0 R",
    b"/MediaBox 8 0 R /Rotate 270 /Resources 6 0 R /Contents 9 0 R",
    b"/MediaBox [0 0 300 400] /CropBox [-10 -10 320 420] /Resources << /XObject << /Im3 5 0 R >> >> /Contents %d 0 R",
    b"/Resources << >>",
    b"/MediaBox [612 792 0 0] /Contents %d 0 R",
]
for i, v in enumerate(variants * 3):
    body = v % (n + 1) if b"%d" in v else v
    objs[n] = b"<< /Type /Page /Parent 3 0 R " + body + b" >>"
    objs[n + 1] = stream(b"0 0 0 rg 10 10 50 50 re f")
    kids.append(n)
    n += 2
objs[2] = b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count %d /MediaBox [0 0 595 842] >>" % (len(kids) + 1)
objs[3] = b"<< /Type /Pages /Parent 2 0 R /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + \
          b"] /Count %d /Rotate 90 >>" % len(kids)
objs[4] = b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % n
objs[n] = stream(b"")
objs[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
objs[6] = b"<< /ProcSet [/PDF /Text] /Font << /F7 5 0 R >> >>"
objs[7] = b"[/PDF]"
objs[8] = b"[0 0 400 500]"
objs[9] = b"[%d 0 R %d 0 R]" % (11, 13)
write("kinds.pdf", objs, extra=b"/Info 99 0 R")

try:
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(os.path.join(out_dir, "reportlab.pdf"))
    for p in range(5):
        c.drawString(72, 720, "ReportLab page %d" % (p + 1))
        c.showPage()
    c.save()
except ImportError:
    pass
try:
    import cairo
    s = cairo.PDFSurface(os.path.join(out_dir, "cairo.pdf"), 300, 400)
    cr = cairo.Context(s)
    for p in range(4):
        cr.move_to(20, 40); cr.show_text("cairo page %d" % (p + 1)); cr.show_page()
    s.finish()
except ImportError:
    pass
import fitz
d = fitz.open()
for p in range(6):
    page = d.new_page(width=400 + p, height=600)
    page.insert_text((50, 72), "PyMuPDF page %d" % (p + 1))
d.save(os.path.join(out_dir, "fitz.pdf"))
EOF
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o "$work/in/gs.pdf" -c "/Helvetica findfont 12 scalefont setfont 1 1 3 { 72 720 moveto (page) show showpage } for" >/dev/null
# The engine reads version 1.0 to 1.6 with classic tables: these two are
# given that form by qpdf, their objects kept.
for f in fitz gs; do
    qpdf --force-version=1.4 --object-streams=disable "$work/in/$f.pdf" "$work/in/$f-qpdf.pdf"
    rm "$work/in/$f.pdf"
done
for tree in flat balanced; do
    # the benchmark's generator: pages inheriting their box, in both shapes
    sed -n '/^generate() {/,/^}/p' "$(dirname "$0")/stamp_bench.sh" | sed -n '/<<.EOF.$/,/^EOF$/p' | sed '1d;$d' >"$work/gen.py"
    "$py" "$work/gen.py" 2500 "$tree" "$work/in/$tree.pdf"
done

# One file with object streams, which goes through the toolkit's repair run
# (each binary's own quillet beside it).
qpdf --object-streams=generate "$work/in/balanced.pdf" "$work/in/balanced-objstm.pdf"
# Pictures of the three kinds the readers treat apart: a JPEG embedded as it
# is, a PNG whose data is copied, an interlaced PNG that is decoded.
convert -size 300x200 plasma:fractal -seed 7 -quality 90 "$work/photo.jpg"
convert -size 300x200 plasma:fractal -seed 7 -depth 8 -define png:color-type=2 -interlace none "$work/copied.png"
convert -size 120x90 plasma:fractal -seed 3 -depth 8 -define png:color-type=6 -interlace PNG "$work/interlaced.png"

stamps=(
    "--line -9,0,0,0,2,0x0000FF,0,90,0"
    "--line -1,5,7,0,4,0x00FF00,1,0,50 --line -5,-3,2,30,3,0,0,100,0"
    "--pages 2,3 --line -2,0,0,90,1,0xFF0000,0,50,0 --pages -3,-3 --line -8,0,0,0,6,0,1,0,0"
    "--image $work/copied.png -9,0,0,0,0,50,50"
    "--image $work/photo.jpg -1,10,10,30,0,20,20 --image $work/interlaced.png -3,0,0,0,1,100,100 --line -9,0,0,0,2,0x0000FF,0,90,0"
    "--bates 7 --text -5,0,0,0,0xFF,0,0,0,24 Helvetica Page\\p --text -3,0,0,90,0x00FF00,1,1,1,10 Times-Roman Copy"
)
failed=0
for f in "$work"/in/*.pdf; do
    for s in "${stamps[@]}"; do
        for which in before after; do
            bin=$before
            [ "$which" = after ] && bin=$after
            cp "$f" "$work/$which.pdf"
            # shellcheck disable=SC2086
            "$bin" "$work/$which.pdf" $s >/dev/null 2>&1 || echo "$(basename "$f") [$s]: $which failed"
            sed -E 's#/ID\[<[0-9A-F]+><[0-9A-F]+>\]#/ID[masked]#' "$work/$which.pdf" >"$work/$which.masked"
        done
        if cmp -s "$work/before.masked" "$work/after.masked"; then
            echo "same   $(basename "$f") [$s]"
        else
            echo "DIFFER $(basename "$f") [$s]"
            failed=1
        fi
    done
done
exit $failed
