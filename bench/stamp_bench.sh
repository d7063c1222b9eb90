#!/bin/bash
# Stamping benchmark (run by hand, not in CI).
#
# For each page count and page-tree shape (flat: one /Pages node holding
# every page; balanced: nodes of at most 100 kids) a PDF file is generated,
# then these runs are timed, interleaved round by round (BENCH_RUNS rounds,
# default 5), each on a fresh copy of the file:
#   cp            copying the file: the floor, one read and one write of it
#   zent all      zentstamp, a line on every page
#   zent last     zentstamp, a line on the last page only
#   mutool all / mutool last     the same line through mutool's JavaScript,
#                                saved incrementally
#   fitz all / fitz last         the same through PyMuPDF, saved incrementally
# Printed per run: the median wall time and its ratio to cp's, microseconds
# per page, the median processor time (user and system, which a busy machine
# disturbs less than the wall time) and its ratio to cp's, the largest peak
# memory and its share of the file's size.
#
#   bench/stamp_bench.sh [zentstamp binary] [page counts...]
#
# BENCH_RUNS: rounds (default 5).  BENCH_TREES: "flat balanced" (default).
# BENCH_CPU: the processor every run takes (default: the first one allowed).
# BENCH_OTHERS_MAX: page counts above this skip mutool and PyMuPDF (default:
# none are skipped; at 100000 pages they take minutes per run).
# BENCH_OBJSTM=1: each generated file is first rewritten by qpdf with object
# streams and a cross-reference stream, so that the engine's runs go through
# the toolkit's repair run.
# BENCH_IMAGE=PICTURE: every run stamps that picture (half its size, in the
# centre) instead of the line: mutool adds one image XObject a page, as the
# engine does; PyMuPDF writes the picture once and shows it on every page.
# Two further runs copy the file that "zent all" wrote: "cp out", the floor
# of writing the stamped file's bytes, and "sync out" (dd with conv=fsync),
# which also brings them to the disk before it ends, as the engine does.
#
# Build the binary without sanitizers first, for example:
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench -j4 --target zentstamp
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
zentstamp=${1:-$here/../build/bench/bin/zentstamp}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000)
runs=${BENCH_RUNS:-5}
trees=${BENCH_TREES:-flat balanced}
others_max=${BENCH_OTHERS_MAX:-}
py=/usr/bin/python3

. "$here/common.sh"
bench_require_built "$zentstamp"
bench_require_tools "$py" qpdf mutool taskset /usr/bin/time
bench_pin_cpu
bench_require_fitz "$py"
bench_workdir stamp_bench
mkdir -p "$PELORIN_HOME"

# A PDF of N pages, each with its own text content stream of about 2 KB and
# its own resources; the box is inherited from the root.
generate() {
    "$py" - "$1" "$2" "$3" <<'EOF'
import sys
pages, shape, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
def obj(num, body):
    offsets[num] = len(out)
    out.extend(b"%d 0 obj\n" % num + body + b"\nendobj\n")
# Tree nodes first: 2 is the root; levels of at most 100 kids each.
nodes = []          # (number, parent, kids as ("node"|"page", index), count)
next_num = [4]
def build(first, count, parent):
    num = 2 if parent is None else next_num[0]
    if parent is not None:
        next_num[0] += 1
    entry = [num, parent, [], count]
    nodes.append(entry)
    if shape == "flat" or count <= 100:
        entry[2] = [("page", first + i) for i in range(count)]
        return num
    per = 100
    while (count + per - 1) // per > 100:
        per *= 100
    k = first
    while k < first + count:
        n = min(per, first + count - k)
        entry[2].append(("node", build(k, n, num)))
        k += n
    return num
build(0, pages, None)
first_page = next_num[0]
parent_of = {}
for num, parent, kids, count in nodes:
    for kind, v in kids:
        if kind == "page":
            parent_of[v] = num
def page_num(i):
    return first_page + 2 * i
obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
for num, parent, kids, count in nodes:
    refs = b" ".join(b"%d 0 R" % (v if kind == "node" else page_num(v)) for kind, v in kids)
    extra = b" /MediaBox [0 0 612 792]" if parent is None else b" /Parent %d 0 R" % parent
    obj(num, b"<< /Type /Pages /Kids [" + refs + b"] /Count %d" % count + extra + b" >>")
for p in range(pages):
    lines = [b"BT /F1 10 Tf 50 %d Td (Page %d line %d of the benchmark document, some text to read) Tj ET"
             % (740 - 20 * k, p + 1, k) for k in range(24)]
    content = b"\n".join(lines) + b"\n"
    n = page_num(p)
    obj(n, b"<< /Type /Page /Parent %d 0 R /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>"
        % (parent_of[p], n + 1))
    obj(n + 1, b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream")
size = first_page + 2 * pages
xref = len(out)
out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % size)
for k in range(1, size):
    out.extend(b"%010d 00000 n \n" % offsets[k])
out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
open(path, "wb").write(out)
EOF
}

image=${BENCH_IMAGE:-}
if [ -n "$image" ]; then
    [ -f "$image" ] || { echo "not found: $image" >&2; exit 2; }
    image=$(cd "$(dirname "$image")" && pwd)/$(basename "$image")
fi

cat > "$work/image.py" <<'EOF'
import sys
import fitz
path, picture, mode = sys.argv[1], sys.argv[2], sys.argv[3]
doc = fitz.open(path)
pix = fitz.Pixmap(picture)
w, h = pix.width / 2, pix.height / 2
n = doc.page_count
xref = 0
for i in range(n - 1 if mode == "last" else 0, n):
    page = doc[i]
    r = page.rect
    rect = fitz.Rect((r.width - w) / 2, (r.height - h) / 2, (r.width + w) / 2, (r.height + h) / 2)
    if xref == 0:
        xref = page.insert_image(rect, filename=picture)
    else:
        page.insert_image(rect, xref=xref)
doc.save(path, incremental=True, encryption=fitz.PDF_ENCRYPT_KEEP)
EOF

# The same stamp through mutool's JavaScript: a stream appended to every
# page's contents (or the last page's), drawing the line or, with a picture,
# an image XObject of the page's own.
cat > "$work/stamp.js" <<'EOF'
var path = scriptArgs[0];
var onlyLast = scriptArgs[1] == "last";
var doc = new PDFDocument(path);
var picture = scriptArgs.length > 2 ? new Image(scriptArgs[2]) : null;
var n = doc.countPages();
for (var i = onlyLast ? n - 1 : 0; i < n; i++) {
    var page = doc.findPage(i);
    var text = "q 1 0 0 RG 2 w 30 396 m 582 396 l S Q\n";
    if (picture) {
        var w = picture.getWidth() / 2, h = picture.getHeight() / 2;
        var res = page.get("Resources");
        if (!res || !res.isDictionary()) { res = doc.newDictionary(); page.put("Resources", res); }
        var xo = res.get("XObject");
        if (!xo || !xo.isDictionary()) { xo = doc.newDictionary(); res.put("XObject", xo); }
        xo.put("Stamp", doc.addImage(picture));
        text = "q " + w + " 0 0 " + h + " " + (612 - w) / 2 + " " + (792 - h) / 2 + " cm /Stamp Do Q\n";
    }
    var stm = doc.addStream(text, {});
    var old = page.get("Contents");
    var arr = doc.newArray();
    if (old.isArray()) {
        for (var k = 0; k < old.length; k++) arr.push(old.get(k));
    } else {
        arr.push(old);
    }
    arr.push(stm);
    page.put("Contents", arr);
}
doc.save(path, "incremental");
EOF

cat > "$work/line.py" <<'EOF'
import sys
import fitz
path, mode = sys.argv[1], sys.argv[2]
doc = fitz.open(path)
n = doc.page_count
for i in range(n - 1 if mode == "last" else 0, n):
    page = doc[i]
    page.draw_line((30, 396), (582, 396), color=(1, 0, 0), width=2)
doc.save(path, incremental=True, encryption=fitz.PDF_ENCRYPT_KEEP)
EOF

line="-9,0,0,0,2,0x0000FF,0,90,0"  # centre, 2 points wide, red, 90 % of the page width

# The runs that copy a file (the floors) rather than stamp one.
copy_run() { case $1 in cp | cp_out | sync_out) return 0 ;; esac; return 1; }

# One timed run on a fresh copy: appends "seconds kilobytes" to the run's
# result file; in the first round, qpdf --check reads what the run wrote.
# The command's arguments name the copy as @FILE@.
measure_once() {
    local name=$1 source=$2 copy="$work/copy.pdf" log="$work/time.log" start end a
    shift 2
    if copy_run "$name"; then
        rm -f "$copy"
    else
        cp "$source" "$copy"
    fi
    sync -f "$copy" 2>/dev/null || true
    local args=()
    for a in "$@"; do args+=("${a//@FILE@/$copy}"); done
    start=$(date +%s.%N)
    /usr/bin/time -f "%M %U %S" -o "$log" "${args[@]}" >"$work/run.out" 2>&1 || {
        echo "failed: ${args[*]}" >&2
        cat "$work/run.out" >&2
        exit 1
    }
    end=$(date +%s.%N)
    # wall seconds, peak kilobytes, processor seconds (user and system)
    tail -1 "$log" | awk -v a="$start" -v b="$end" '{printf "%.4f %d %.2f\n", b - a, $1, $2 + $3}' >>"$work/result.$name"
    # Every round writes the same file: its first one is checked.
    if ! copy_run "$name" && [ "$round" -eq 0 ]; then
        qpdf --check "$copy" >"$work/check.out" 2>&1 || {
            echo "qpdf --check failed after $name" >&2
            tail -5 "$work/check.out" >&2
            exit 1
        }
    fi
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-9s %7s %8s  %-12s %9s %7s %9s %8s %7s %8s %9s\n' tree pages "file MB" run "median s" "x cp" "us/page" "cpu s" "x cp" "peak MB" "peak/file"
for tree in $trees; do
    for n in "${counts[@]}"; do
        base="$work/base.pdf"
        generate "$n" "$tree" "$base"
        if [ "${BENCH_OBJSTM:-0}" = 1 ]; then
            qpdf --object-streams=generate "$base" "$work/objstm.pdf"
            mv "$work/objstm.pdf" "$base"
        fi
        bytes=$(stat -c %s "$base")
        names=(cp zent_all zent_last)
        [ -z "$image" ] || names+=(cp_out sync_out)
        if [ -z "$others_max" ] || [ "$n" -le "$others_max" ]; then
            names+=(mutool_all mutool_last fitz_all fitz_last)
        fi
        rm -f "$work"/result.*
        for ((round = 0; round < runs; round++)); do
            for name in "${names[@]}"; do
                case $name in
                cp) measure_once cp "$base" cp "$base" @FILE@ ;;
                zent_all | zent_last)
                    range=()
                    [ "$name" = zent_all ] || range=(--pages -3,-3)
                    if [ -n "$image" ]; then
                        measure_once "$name" "$base" "$zentstamp" @FILE@ "${range[@]}" --image "$image" -9,0,0,0,0,50,50
                    else
                        measure_once "$name" "$base" "$zentstamp" @FILE@ "${range[@]}" --line "$line"
                    fi
                    # What the first round stamped on every page is the source of "cp out".
                    if [ "$name" = zent_all ] && [ "$round" -eq 0 ]; then cp "$work/copy.pdf" "$work/stamped.pdf"; fi ;;
                cp_out) measure_once cp_out "$work/stamped.pdf" cp "$work/stamped.pdf" @FILE@ ;;
                sync_out) measure_once sync_out "$work/stamped.pdf" dd if="$work/stamped.pdf" of=@FILE@ bs=4M conv=fsync status=none ;;
                mutool_all | mutool_last)
                    measure_once "$name" "$base" mutool run "$work/stamp.js" @FILE@ "${name#mutool_}" ${image:+"$image"} ;;
                fitz_all | fitz_last)
                    if [ -n "$image" ]; then
                        measure_once "$name" "$base" "$py" "$work/image.py" @FILE@ "$image" "${name#fitz_}"
                    else
                        measure_once "$name" "$base" "$py" "$work/line.py" @FILE@ "${name#fitz_}"
                    fi ;;
                esac
            done
        done
        floor=$(cut -d' ' -f1 "$work/result.cp" | median)
        cpu_floor=$(cut -d' ' -f3 "$work/result.cp" | median)
        for name in "${names[@]}"; do
            secs=$(cut -d' ' -f1 "$work/result.$name" | median)
            kb=$(cut -d' ' -f2 "$work/result.$name" | sort -n | tail -1)
            cpu=$(cut -d' ' -f3 "$work/result.$name" | median)
            awk -v t="$tree" -v n="$n" -v b="$bytes" -v name="${name/_/ }" -v s="$secs" -v f="$floor" -v kb="$kb" \
                -v c="$cpu" -v cf="$cpu_floor" 'BEGIN {
                printf "%-9s %7d %8.1f  %-12s %9.4f %7.1f %9.2f %8.2f %7.1f %8.1f %9.2f\n",
                    t, n, b / 1048576, name, s, s / (f > 0 ? f : 0.0001), s * 1e6 / n, c, c / (cf > 0 ? cf : 0.01),
                    kb / 1024, kb * 1024 / b }'
        done
    done
done
