#!/bin/bash
# Text stamp benchmark (run by hand, not in CI).
#
# Puts 'Page \p of \c' at the top left and a Bates number '\B(ABC000001)' at
# the bottom right of every page of files of 1000 and 10000 pages, with
# zentstamp, with a few lines of mutool's JavaScript and with PyMuPDF, each
# saving incrementally.  Each run is repeated (BENCH_RUNS, default 3) on a
# fresh copy; the best wall time and the largest peak memory are printed,
# with mutool's and PyMuPDF's times divided by zentstamp's.
#
#   bench/text_bench.sh [build folder] [page counts...]
#
# Build the programs without sanitizers first, for example:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench -j8 --target zentstamp make_pdf
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000)
runs=${BENCH_RUNS:-3}
zentstamp=$build/bin/zentstamp
make_pdf=$build/bin/make_pdf

. "$here/common.sh"
bench_require_built "$zentstamp" "$make_pdf"
bench_require_tools qpdf mutool pdftotext /usr/bin/python3 /usr/bin/time
bench_workdir text_bench

cat > "$work/text.js" <<'JS'
var path = scriptArgs[0];
var doc = new PDFDocument(path);
var n = doc.countPages();
var font = doc.addSimpleFont(new Font("Helvetica"), "Latin");
for (var i = 0; i < n; i++) {
    var page = doc.findPage(i);
    var res = page.get("Resources");
    var fonts = res.get("Font");
    if (fonts.isNull()) { fonts = doc.newDictionary(); res.put("Font", fonts); }
    fonts.put("FBench", font);
    var bates = "ABC" + ("00000" + (i + 1)).slice(-6);
    var stm = doc.addStream("q BT /FBench 12 Tf 1 777 Td (Page " + (i + 1) + " of " + n + ") Tj ET " +
                            "BT /FBench 12 Tf 520 10 Td (" + bates + ") Tj ET Q\n", {});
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
JS

cat > "$work/text.py" <<'PY'
import sys
import fitz
path = sys.argv[1]
doc = fitz.open(path)
n = doc.page_count
for i in range(n):
    page = doc[i]
    page.insert_text((1, 15), "Page %d of %d" % (i + 1, n), fontname="helv", fontsize=12)
    page.insert_text((520, 782), "ABC%06d" % (i + 1), fontname="helv", fontsize=12)
doc.save(path, incremental=True, encryption=fitz.PDF_ENCRYPT_KEEP)
PY

# One timed run on a fresh copy; appends "seconds kilobytes" to the run's
# result file and checks the output.
measure_once() {
    local name=$1 source=$2 copy="$work/copy.pdf" log="$work/time.log" start end a
    shift 2
    cp "$source" "$copy"
    local args=()
    for a in "$@"; do args+=("${a//@FILE@/$copy}"); done
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$log" "${args[@]}" >"$work/run.out" 2>&1 || {
        echo "failed: ${args[*]}" >&2
        cat "$work/run.out" >&2
        exit 1
    }
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') $(tail -1 "$log")" >>"$work/result.$name"
    qpdf --check "$copy" >"$work/check.out" 2>&1 || {
        echo "qpdf --check failed after $name" >&2
        tail -5 "$work/check.out" >&2
        exit 1
    }
    local last
    last=$(qpdf --show-npages "$copy")
    pdftotext -f "$last" -l "$last" "$copy" - | grep -q "Page $last of $last" || {
        echo "$name: the last page does not show its page number" >&2
        exit 1
    }
}

best() { sort -n | head -1; }

printf '%7s %-8s %10s %10s %12s %12s\n' pages run "best s" "peak MB" "mutool/x" "PyMuPDF/x"
for n in "${counts[@]}"; do
    base="$work/base.pdf"
    "$make_pdf" text "$n" "$base" >/dev/null
    rm -f "$work"/result.*
    for ((r = 0; r < runs; r++)); do
        measure_once zent "$base" "$zentstamp" @FILE@ --bates 0 \
            --text '-1,0,0,0,0,16,0,0,12' Helvetica 'Page \p of \c' \
            --text '-5,0,0,0,0,16,0,0,12' Helvetica '\B(ABC000001)'
        measure_once mutool "$base" mutool run "$work/text.js" @FILE@
        measure_once pymupdf "$base" /usr/bin/python3 "$work/text.py" @FILE@
    done
    declare -A secs mem
    for name in zent mutool pymupdf; do
        secs[$name]=$(cut -d' ' -f1 "$work/result.$name" | best)
        mem[$name]=$(cut -d' ' -f2 "$work/result.$name" | sort -n | tail -1)
    done
    for name in zent mutool pymupdf; do
        awk -v n="$n" -v name="$name" -v s="${secs[$name]}" -v m="${mem[$name]}" \
            -v mu="${secs[mutool]}" -v py="${secs[pymupdf]}" \
            'BEGIN {printf "%7d %-8s %10.3f %10.1f %12.2f %12.2f\n", n, name, s, m / 1024, mu / s, py / s}'
    done
done
