#!/bin/bash
# Stamping benchmark (run by hand, not in CI).
#
# Generates PDF files of 1000 and 10000 pages, stamps a line on every page
# and on the last page only with zentstamp, and draws the same line on the
# same pages with a few lines of mutool's JavaScript saved incrementally.
# Each run is repeated (BENCH_RUNS, default 3) on a fresh copy; the best wall
# time and the largest peak memory are printed, with mutool's time divided by
# zentstamp's for both modes.
#
#   bench/stamp_bench.sh [zentstamp binary] [page counts...]
#
# Build the binary without sanitizers first, for example:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench -j8 --target zentstamp
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
zentstamp=${1:-$here/../build/bench/bin/zentstamp}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000)

if [ ! -x "$zentstamp" ]; then
    echo "zentstamp not found at $zentstamp (see the build lines at the top of this script)" >&2
    exit 2
fi
for tool in python3 qpdf mutool /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/stamp_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"

# A PDF of N pages, each with its own text content stream of about 2 KB and
# its own resources; the page tree has nodes of at most 100 kids.
generate() {
    python3 - "$1" "$2" <<'EOF'
import sys
pages, path = int(sys.argv[1]), sys.argv[2]
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
def obj(num, body):
    offsets[num] = len(out)
    out.extend(b"%d 0 obj\n" % num + body + b"\nendobj\n")
groups = (pages + 99) // 100
# 1 catalog, 2 root, 3 font, 4.. group nodes, then page and content objects.
first_page = 4 + groups
obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
obj(2, b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + g) for g in range(groups)) +
    b"] /Count %d /MediaBox [0 0 612 792] >>" % pages)
obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
for g in range(groups):
    kids = range(g * 100, min(pages, (g + 1) * 100))
    obj(4 + g, b"<< /Type /Pages /Parent 2 0 R /Kids [" +
        b" ".join(b"%d 0 R" % (first_page + 2 * p) for p in kids) + b"] /Count %d >>" % len(kids))
for p in range(pages):
    lines = [b"BT /F1 10 Tf 50 %d Td (Page %d line %d of the benchmark document, some text to read) Tj ET"
             % (740 - 20 * k, p + 1, k) for k in range(24)]
    content = b"\n".join(lines) + b"\n"
    n = first_page + 2 * p
    obj(n, b"<< /Type /Page /Parent %d 0 R /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>"
        % (4 + p // 100, n + 1))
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

cat > "$work/line.js" <<'EOF'
var path = scriptArgs[0];
var onlyLast = scriptArgs.length > 1 && scriptArgs[1] == "last";
var doc = new PDFDocument(path);
var n = doc.countPages();
for (var i = onlyLast ? n - 1 : 0; i < n; i++) {
    var page = doc.findPage(i);
    var stm = doc.addStream("q 1 0 0 RG 2 w 30 396 m 582 396 l S Q\n", {});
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

runs=${BENCH_RUNS:-3}

# Runs a command under /usr/bin/time on a fresh copy of a file, $runs times;
# sets secs (the best wall time) and rss_kb (the largest peak).  The command's
# arguments name the copy as @FILE@.
measure() {
    local source=$1 copy=$2 log="$work/time.log" start end s r i
    shift 2
    secs=""
    rss_kb=0
    for ((i = 0; i < runs; i++)); do
        cp "$source" "$copy"
        local args=()
        for a in "$@"; do args+=("${a//@FILE@/$copy}"); done
        start=$(date +%s.%N)
        /usr/bin/time -v -o "$log" "${args[@]}" >"$work/run.out" 2>&1 || {
            echo "failed: ${args[*]}" >&2
            cat "$work/run.out" >&2
            exit 1
        }
        end=$(date +%s.%N)
        s=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')
        r=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
        if [ -z "$secs" ] || awk -v a="$s" -v b="$secs" 'BEGIN {exit !(a < b)}'; then secs=$s; fi
        if [ "$r" -gt "$rss_kb" ]; then rss_kb=$r; fi
    done
}

mb_of() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

check() {
    qpdf --check "$1" >"$work/check.out" 2>&1 || { echo "qpdf --check failed on $1" >&2; tail -5 "$work/check.out" >&2; exit 1; }
}

ratio() { awk -v m="$1" -v z="$2" 'BEGIN {printf "%.1f", m / (z > 0 ? z : 0.001)}'; }

line="-9,0,0,0,2,0x0000FF,0,90,0"  # centre, 2 points wide, red, 90 % of the page width
printf '%-7s %-10s %-22s %10s %12s\n' pages "file MB" run "wall s" "peak RSS MB"
summary=()
for n in "${counts[@]}"; do
    base="$work/base_$n.pdf"
    generate "$n" "$base"
    mb=$(awk -v b="$(stat -c %s "$base")" 'BEGIN {printf "%.1f", b / 1048576}')
    row() { printf '%-7s %-10s %-22s %10s %12s\n' "$n" "$mb" "$1" "$secs" "$(mb_of "$rss_kb")"; }

    measure "$base" "$work/all.pdf" "$zentstamp" @FILE@ --line "$line"
    check "$work/all.pdf"
    zent_all=$secs
    row "zentstamp every page"

    measure "$base" "$work/last.pdf" "$zentstamp" @FILE@ --pages -3,-3 --line "$line"
    check "$work/last.pdf"
    zent_last=$secs
    row "zentstamp last page"

    measure "$base" "$work/mutool.pdf" mutool run "$work/line.js" @FILE@
    check "$work/mutool.pdf"
    mutool_all=$secs
    row "mutool every page"

    measure "$base" "$work/mutool_last.pdf" mutool run "$work/line.js" @FILE@ last
    check "$work/mutool_last.pdf"
    mutool_last=$secs
    row "mutool last page"

    summary+=("$(printf '%-7s mutool / zentstamp: every page %sx, last page %sx' "$n" \
        "$(ratio "$mutool_all" "$zent_all")" "$(ratio "$mutool_last" "$zent_last")")")
done
printf '%s\n' "${summary[@]}"
