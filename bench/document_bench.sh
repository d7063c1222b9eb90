#!/bin/bash
# Benchmark of the document commands, by hand, not in CI:
#   bash bench/document_bench.sh [build folder]
# - bookmark import (setbookmark) and export (getbookmark) of outlines of
#   2500, 5000 and 10000 entries (three levels, every destination kind),
#   beside qpdf --json --json-key=outlines and PyMuPDF's get_toc/set_toc on
#   the same files;
# - the information report over a folder of 200 files, beside pdfinfo;
# - colorimage recompression (JPEG) of a file of ~50 MB of images, beside
#   PyMuPDF re-encoding the same images (at its own JPEG quality) followed
#   by mutool clean.
# Prints wall time and peak memory (/usr/bin/time -v) and the ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/bench}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE=OFF -DPELORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target quillet make_pdf >/dev/null
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"
mkdir -p "$PELORIN_HOME"
py=/usr/bin/python3

# measure COMMAND...: prints "seconds kilobytes"
measure() {
    /usr/bin/time -v "$@" >"$work/out.txt" 2>"$work/time.txt" || { echo "failed: $*" >&2; tail -n 5 "$work/out.txt" "$work/time.txt" >&2; }
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    secs=$(echo "$wall" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    echo "$secs $kb"
}
row() {   # label seconds kb [reference seconds]
    awk -v l="$1" -v s="$2" -v kb="$3" -v r="${4:-}" 'BEGIN {
        if (r == "") printf "%-34s %8.2f s %8.1f MB\n", l, s, kb / 1024;
        else printf "%-34s %8.2f s %8.1f MB   ratio to quillet %6.2f\n", l, s, kb / 1024, s / (r > 0 ? r : 0.005) }'
}

"$bin/make_pdf" text 100 "$work/base.pdf"

# A bookmark file of n entries: 10 top items, 30 below each, the rest as
# leaves, every destination kind in turn.
outline_xml() {
    $py - "$1" >"$2" <<'EOF'
import sys
n = int(sys.argv[1])
kinds = ["%d,72,100,0,792,0,XYZ", "%d,0,792,0,792,0,Fit", "%d,0,300,0,792,0,FitH", "%d,40,792,0,792,0,FitV",
         "%d,10,600,200,700,0,FitR", "%d,0,792,0,792,0,FitB", "%d,0,200,0,792,0,FitBH", "%d,30,792,0,792,0,FitBV"]
out = ["<BMK PageMode=\"UseOutlines\">"]
count = 0
leaves = (n - 10 - 300) // 300
def item(depth, title, kids):
    global count
    count += 1
    tab = "\t" * depth
    out.append('%s<BMK T="%s" CT="%d">' % (tab, title.replace(" ", "&spc;"), len(kids)))
    out.append("%s\t<Dest>%s</Dest>" % (tab, kinds[count % 8] % (count % 100 + 1)))
    for k in kids:
        k()
    out.append("%s</BMK>" % tab)
def leaf(d, t): return lambda: item(d, t, [])
def mid(d, t): return lambda: item(d, t, [leaf(d + 1, "%s.%d" % (t, i)) for i in range(leaves)])
for top in range(10):
    item(1, "Part %d" % top, [mid(2, "%d.%d" % (top, j)) for j in range(30)])
out.append("</BMK>")
print("\n".join(out))
EOF
}

echo "== bookmarks (cost per entry should stay flat)"
for n in 2500 5000 10000; do
    outline_xml "$n" "$work/marks$n.xml"
    entries=$(grep -c "<BMK T=" "$work/marks$n.xml")
    imp=($(measure "$bin/quillet" -in "$work/base.pdf" -setbookmark "$work/marks$n.xml" -o "$work/outline$n.pdf"))
    exp=($(measure "$bin/quillet" -in "$work/outline$n.pdf" -getbookmark "$work/again$n.xml"))
    cmp -s "$work/marks$n.xml" "$work/again$n.xml" || echo "warning: export of $n entries differs from the imported file" >&2
    qj=($(measure qpdf --json --json-key=outlines "$work/outline$n.pdf"))
    toc=($(measure $py -c "import fitz, sys; d = fitz.open(sys.argv[1]); print(len(d.get_toc()))" "$work/outline$n.pdf"))
    settoc=($(measure $py -c "
import fitz, sys
toc = fitz.open(sys.argv[1]).get_toc()
d = fitz.open(sys.argv[2]); d.set_toc(toc); d.save(sys.argv[3])" "$work/outline$n.pdf" "$work/base.pdf" "$work/fitz$n.pdf"))
    echo "-- $entries entries"
    row "quillet setbookmark" "${imp[0]}" "${imp[1]}"
    row "PyMuPDF get_toc + set_toc + save" "${settoc[0]}" "${settoc[1]}" "${imp[0]}"
    row "quillet getbookmark" "${exp[0]}" "${exp[1]}"
    row "qpdf --json outlines" "${qj[0]}" "${qj[1]}" "${exp[0]}"
    row "PyMuPDF get_toc" "${toc[0]}" "${toc[1]}" "${exp[0]}"
    awk -v n="$entries" -v i="${imp[0]}" -v e="${exp[0]}" 'BEGIN { printf "   per entry: import %.1f us, export %.1f us\n", i * 1e6 / n, e * 1e6 / n }'
done

echo "== information report over 200 files"
mkdir -p "$work/folder"
"$bin/make_pdf" text 20 "$work/folder/f0.pdf"
for i in $(seq 1 199); do cp "$work/folder/f0.pdf" "$work/folder/f$i.pdf"; done
rep=($(measure "$bin/quillet" -in "$work/folder"))
pi=($(measure bash -c 'for f in "$0"/*.pdf; do pdfinfo "$f"; done' "$work/folder"))
row "quillet report" "${rep[0]}" "${rep[1]}"
row "pdfinfo, file by file" "${pi[0]}" "${pi[1]}" "${rep[0]}"

echo "== colorimage recompression (JPEG, quality 75)"
"$bin/make_pdf" image 50 "$work/raw.pdf"
qpdf --compress-streams=y --object-streams=disable "$work/raw.pdf" "$work/images.pdf"
printf "[colorimage]\ncompressformat=2\nquality=75\n" >"$PELORIN_HOME/compress.ini"
rc=($(measure "$bin/quillet" -in "$work/images.pdf" -o "$work/q.pdf"))
rm "$PELORIN_HOME/compress.ini"
qpdf --check "$work/q.pdf" >/dev/null 2>&1 || echo "warning: recompressed file fails qpdf --check" >&2
mu=($(measure bash -c '
/usr/bin/python3 -c "
import fitz, sys
d = fitz.open(sys.argv[1])
for page in d:
    for img in page.get_images(full=True):
        x = img[0]
        pix = fitz.Pixmap(d, x)
        data = pix.tobytes(\"jpeg\")
        d.update_stream(x, data, compress=False)
        d.xref_set_key(x, \"Filter\", \"/DCTDecode\")
        d.xref_set_key(x, \"DecodeParms\", \"null\")
d.save(sys.argv[2])
" "$0" "$1.tmp.pdf" && mutool clean "$1.tmp.pdf" "$1"' "$work/images.pdf" "$work/m.pdf"))
echo "input $(($(stat -c %s "$work/images.pdf") / 1048576)) MB; quillet output $(($(stat -c %s "$work/q.pdf") / 1048576)) MB, PyMuPDF + mutool output $(($(stat -c %s "$work/m.pdf") / 1048576)) MB"
row "quillet colorimage" "${rc[0]}" "${rc[1]}"
row "PyMuPDF re-encode + mutool clean" "${mu[0]}" "${mu[1]}" "${rc[0]}"
