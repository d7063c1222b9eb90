#!/bin/bash
# Benchmark of the comment export and import, by hand, not in CI:
#   bash bench/comment_bench.sh [build folder] [runs] [PyMuPDF runs]
# Builds an optimised quillet, writes files of 250, 500 and 1000 pages with
# 20 annotations on each page (the eight kinds in turn, stamps with a
# picture; bench/make_comment_pdf.py), and runs, interleaved:
#   export: quillet -getcomment at each size, RUNS times (3 unless given);
#           qpdf --json of the 1000 pages as often; PyMuPDF reading the same
#           annotations of the 1000 pages (and saving the stamp pictures),
#           PYMUPDF RUNS times (1 unless given: it takes minutes);
#   import: quillet -writecomment -o of the exported file at each size, and
#           PyMuPDF adding the same annotations back to the 1000 pages with
#           their appearances and saving.
# Prints the median wall time and peak memory of each, the ratios to
# quillet, and quillet's time per annotation at each size (a cost linear in
# the annotations keeps it flat).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/bench}
runs=${2:-3}
fitz_runs=${3:-1}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE=OFF -DPELORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target quillet >/dev/null
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"
py=/usr/bin/python3
sizes="250 500 1000"
per=20
for n in $sizes; do
    $py "$top/bench/make_comment_pdf.py" "$work/a$n.pdf" "$n" "$per"
done

# command_of TOOL N: the tool's command line on the file of N pages
command_of() {
    local f=$work/a$2.pdf
    case $1 in
    q_export) echo "$bin/quillet" -in "$f" -getcomment "$work/c$2.xml" ;;
    fitz_export) echo $py "$top/bench/comment_fitz.py" export "$f" "$work/f$2.json" "$work/fitz-pictures" ;;
    qpdf_json) echo qpdf --json "$f" ;;
    q_import) echo "$bin/quillet" -in "$f" -writecomment "$work/c$2.xml" -o "$work/q$2.pdf" ;;
    fitz_import) echo $py "$top/bench/comment_fitz.py" import "$f" "$work/f$2.json" "$work/p$2.pdf" ;;
    esac
}

# measure TOOL N: appends "seconds kilobytes" to $work/TOOL.N.times
measure() {
    local start end kb
    rm -rf "$work/home/work" "$work/fitz-pictures"
    start=$(date +%s%N)
    # shellcheck disable=SC2046
    /usr/bin/time -f %M -o "$work/mem.txt" $(command_of "$1" "$2") >"$work/out.txt" 2>&1 ||
        { echo "$1 failed on $2 pages" >&2; tail -5 "$work/out.txt" >&2; }
    end=$(date +%s%N)
    kb=$(tail -1 "$work/mem.txt")
    echo "$(( (end - start) / 1000 ))" "$kb" | awk '{ print $1 / 1e6, $2 }' >>"$work/$1.$2.times"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
med() { cut -d' ' -f"$3" "$work/$1.$2.times" | median; }

# The exports come first in each run: the imports read what they wrote.
for run in $(seq "$runs"); do
    for n in $sizes; do
        measure q_export "$n"
        measure q_import "$n"
    done
    measure qpdf_json 1000
done
for run in $(seq "$fitz_runs"); do
    measure fitz_export 1000
    measure fitz_import 1000
done
for n in $sizes; do
    qpdf --check "$work/q$n.pdf" >/dev/null 2>&1 || echo "warning: the import of $n pages fails qpdf --check" >&2
done

annots=$((1000 * per))
echo "1000 pages, $annots annotations (file $(( $(stat -c %s "$work/a1000.pdf") / 1048576 )) MB)," \
    "median of $runs runs (PyMuPDF: $fitz_runs)"
printf '%-14s %9s %9s %12s\n' tool wall_s peak_MB ratio_to_q
for t in q_export fitz_export qpdf_json q_import fitz_import; do
    [ -s "$work/$t.1000.times" ] || continue
    base=q_export
    case $t in *import) base=q_import ;; esac
    awk -v t="$t" -v s="$(med $t 1000 1)" -v kb="$(med $t 1000 2)" -v q="$(med $base 1000 1)" \
        'BEGIN { printf "%-14s %9.3f %9.1f %12.2f\n", t, s, kb / 1024, (q > 0 ? s / q : 0) }'
done
echo
echo "quillet per annotation (linear cost keeps these flat)"
printf '%-8s %12s %12s %14s %14s\n' pages annotations export_us import_us export_peak_MB
for n in $sizes; do
    awk -v n="$n" -v a=$((n * per)) -v e="$(med q_export "$n" 1)" -v i="$(med q_import "$n" 1)" \
        -v m="$(med q_export "$n" 2)" \
        'BEGIN { printf "%-8d %12d %12.1f %14.1f %14.1f\n", n, a, e * 1e6 / a, i * 1e6 / a, m / 1024 }'
done
