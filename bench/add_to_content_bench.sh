#!/bin/bash
# Benchmark of addtocontent: N shape items (Line, Square, Circle, Ink in
# turn) drawn on page 1 of a 100-page file, against mutool run appending a
# content stream with the same shapes to the same page and saving, by hand,
# not in CI:  bash bench/add_to_content_bench.sh [build folder] [runs]
# Runs 1000 and 10000 items (so that the cost per item shows), each tool in
# turn, RUNS times (5 unless given), and prints the median wall times and
# the ratio quillet / mutool.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/bench}
runs=${2:-5}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE=OFF -DPELORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target quillet make_pdf >/dev/null
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"

"$bin/make_pdf" text 100 "$work/in.pdf"
height=$(pdfinfo -f 1 -l 1 "$work/in.pdf" | awk '/^Page    1 size:/ { print $6 }')

# items.py N: the XML of N items on page 1, and the same shapes as content
# text for mutool (PDF space: y from the bottom of the page).
cat >"$work/items.py" <<'PY'
import sys
n, h, xml_path, content_path = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
xml, content = ["<items>\n<page number=\"1\">\n"], []
for i in range(n):
    x, y = 20 + (i * 7) % 500, 20 + (i * 13) % 700
    kind = i % 4
    if kind == 0:
        xml.append('<a><type>Line</type><color>1 0 0</color><stream linew="1">%d,%d,%d,%d</stream></a>\n' % (x, y, x + 40, y + 10))
        content.append("q 1 0 0 RG 1 w %d %g m %d %g l S Q\n" % (x, h - y, x + 40, h - y - 10))
    elif kind == 1:
        xml.append('<a><type>Square</type><color>0 0 1</color><stream linew="1">%d,%d,%d,%d</stream></a>\n' % (x, y, x + 30, y + 20))
        content.append("q 0 0 1 RG 1 w %d %g 28 18 re S Q\n" % (x + 1, h - y - 19))
    elif kind == 2:
        xml.append('<a><type>Circle</type><color>0 1 0</color><stream linew="1">%d,%d,%d,%d</stream></a>\n' % (x, y, x + 20, y + 20))
        cx, cy, r, k = x + 10, h - y - 10, 8.5, 8.5 * 0.5555
        content.append("q 0 1 0 RG 1 w %g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c h S Q\n" % (
            cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
            cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))
    else:
        xml.append('<a><type>Ink</type><stream linew="1">%d,%d,%d,%d,%d,%d</stream></a>\n' % (x, y, x + 10, y + 10, x + 20, y))
        content.append("q 0 0 0 RG 1 w %d %g m %d %g l %d %g l S Q\n" % (x, h - y, x + 10, h - y - 10, x + 20, h - y))
xml.append("</page>\n</items>\n")
open(xml_path, "w").write("".join(xml))
open(content_path, "w").write("".join(content))
PY

cat >"$work/append.js" <<'JS'
var doc = new PDFDocument(scriptArgs[0]);
var page = doc.findPage(0);
var stream = doc.addStream(readFile(scriptArgs[2]), {});
var contents = page.get("Contents");
var list = doc.newArray();
if (contents.isArray()) {
    for (var i = 0; i < contents.length; ++i)
        list.push(contents.get(i));
} else {
    list.push(contents);
}
list.push(stream);
page.put("Contents", list);
doc.save(scriptArgs[1], "compress");
JS

counts="1000 10000"
for n in $counts; do
    /usr/bin/python3 "$work/items.py" "$n" "$height" "$work/items$n.xml" "$work/content$n.txt"
done

# seconds TOOL N: the wall time of one run
seconds() {
    local start end
    rm -f "$work/out.pdf"
    start=$(date +%s%N)
    case $1 in
    quillet) "$bin/quillet" -in "$work/in.pdf" -addtocontent "$work/items$2.xml" -o "$work/out.pdf" >/dev/null 2>&1 ;;
    mutool) mutool run "$work/append.js" "$work/in.pdf" "$work/out.pdf" "$work/content$2.txt" >/dev/null 2>&1 ;;
    esac
    end=$(date +%s%N)
    qpdf --check "$work/out.pdf" >/dev/null || { echo "$1 wrote a damaged file for $2 items" >&2; exit 1; }
    echo "$(( (end - start) / 1000 ))" | awk '{ print $1 / 1e6 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Interleaved: each run goes through every count and both tools once.
for run in $(seq "$runs"); do
    for n in $counts; do
        for t in quillet mutool; do
            seconds "$t" "$n" >>"$work/$t.$n.times"
        done
    done
done

printf "%-8s %12s %12s %8s\n" items "quillet (s)" "mutool (s)" ratio
for n in $counts; do
    q=$(median <"$work/quillet.$n.times")
    m=$(median <"$work/mutool.$n.times")
    printf "%-8s %12.4f %12.4f %8.2f\n" "$n" "$q" "$m" "$(echo "$q $m" | awk '{ print $1 / $2 }')"
done
