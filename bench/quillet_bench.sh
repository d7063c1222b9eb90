#!/bin/bash
# Benchmark of the rewrite (quillet -in X -o Y) against the floor (cp of the
# file) and against mutool clean and qpdf --stream-data=preserve, by hand,
# not in CI:  bash bench/quillet_bench.sh [build folder] [runs]
# Builds an optimised quillet and the generator, makes the files (text pages
# at 1000, 10000 and 100000 pages, 1000 pages with object streams, ~50 MB of
# images; ReportLab's pages at 10000 and 100000, 42 lines in three standard
# faces, compressed; object-stream versions of both 100000-page files), runs
# every tool on every file in turn, RUNS times (5 unless given), and prints
# the median wall time of each, its ratio to cp, and quillet's median peak
# memory against the file's size (/usr/bin/time -v); for a file with object
# streams also against the file and its object streams decoded.
# Every run takes one processor: BENCH_CPU, else the first one allowed.
# QUILLET_BEFORE=path adds another quillet to every round (say, the build
# before a change), in the columns "before".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/bench}
runs=${2:-5}
. "$top/bench/common.sh"
bench_require_tools taskset /usr/bin/time
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE=OFF -DPELORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target quillet make_pdf >/dev/null
bench_pin_cpu
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"

"$bin/make_pdf" text 1000 "$work/text1000.pdf"
qpdf --object-streams=generate "$work/text1000.pdf" "$work/text1000-objstm.pdf"
"$bin/make_pdf" text 10000 "$work/text10000.pdf"
"$bin/make_pdf" text 100000 "$work/text100000.pdf"
"$bin/make_pdf" image 50 "$work/images.pdf"
qpdf --object-streams=generate "$work/text100000.pdf" "$work/text100000-objstm.pdf"
# ReportLab is slow at 100000 pages (about a minute): each file is made once
# per run of this script.
py=/usr/bin/python3
"$py" "$top/bench/make_reportlab.py" 10000 "$work/reportlab10000.pdf"
"$py" "$top/bench/make_reportlab.py" 100000 "$work/reportlab100000.pdf"
qpdf --object-streams=generate "$work/reportlab100000.pdf" "$work/reportlab100000-objstm.pdf"
files="text1000 text1000-objstm text10000 text100000 text100000-objstm images reportlab10000 reportlab100000
    reportlab100000-objstm"
tools="cp quillet mutool qpdf"
if [ -n "${QUILLET_BEFORE:-}" ]; then
    bench_require_built "$QUILLET_BEFORE"
    tools="cp before quillet mutool qpdf"
fi

# run TOOL IN OUT: the tool's command line
command_of() {
    case $1 in
    cp) echo cp "$2" "$3" ;;
    quillet) echo "$bin/quillet" -in "$2" -o "$3" ;;
    before) echo "$QUILLET_BEFORE" -in "$2" -o "$3" ;;
    mutool) echo mutool clean "$2" "$3" ;;
    qpdf) echo qpdf --stream-data=preserve "$2" "$3" ;;
    esac
}

# measure TOOL IN OUT: appends "seconds kilobytes" to $work/TOOL.IN.times
# (wall time from the clock in nanoseconds, peak memory from /usr/bin/time)
measure() {
    local tool=$1 in=$2 out=$3 name start end kb
    name=$(basename "$in" .pdf)
    rm -f "$out"
    start=$(date +%s%N)
    # shellcheck disable=SC2046
    /usr/bin/time -f %M -o "$work/mem.txt" $(command_of "$tool" "$in" "$out") >"$work/out.txt" 2>&1 ||
        { echo "$tool failed on $name" >&2; cat "$work/out.txt" >&2; }
    end=$(date +%s%N)
    kb=$(tail -1 "$work/mem.txt")
    echo "$(( (end - start) / 1000 ))" "$kb" | awk '{ print $1 / 1e6, $2 }' >>"$work/$tool.$name.times"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Interleaved: each run goes through every file and every tool once.
for run in $(seq "$runs"); do
    for f in $files; do
        for t in $tools; do
            measure "$t" "$work/$f.pdf" "$work/out-$t.pdf"
        done
    done
done
for f in $files; do
    "$bin/quillet" -in "$work/$f.pdf" -o "$work/check.pdf" >/dev/null 2>&1
    qpdf --check "$work/check.pdf" >/dev/null 2>&1 || echo "warning: quillet's output of $f fails qpdf --check" >&2
done

# The decoded size of a file's object streams (0 for none).
objstm_bytes() {
    case $1 in
    *-objstm.pdf) "$py" "$top/bench/objstm_size.py" "$1" ;;
    *) echo 0 ;;
    esac
}
printf '%-22s %8s %8s %9s %8s %8s %8s %8s %8s %8s %10s\n' file size_MB cp_s quillet_s mutool_s qpdf_s \
    q/cp mutool/cp qpdf/cp q_mem/size q_mem/+os
for f in $files; do
    size=$(stat -c %s "$work/$f.pdf")
    os=$(objstm_bytes "$work/$f.pdf")
    declare -A med
    for t in $tools; do
        med[$t]=$(cut -d' ' -f1 "$work/$t.$f.times" | median)
    done
    qkb=$(cut -d' ' -f2 "$work/quillet.$f.times" | median)
    awk -v f="$f" -v size="$size" -v os="$os" -v c="${med[cp]}" -v q="${med[quillet]}" -v m="${med[mutool]}" \
        -v p="${med[qpdf]}" -v qkb="$qkb" 'BEGIN {
        floor = c > 0 ? c : 0.005
        withStreams = os > 0 ? sprintf("%10.2f", qkb * 1024 / (size + os)) : sprintf("%10s", "-")
        printf "%-22s %8.1f %8.3f %9.3f %8.3f %8.3f %8.1f %8.1f %8.1f %8.2f %s\n", f, size / 1048576, c, q, m, p,
               q / floor, m / floor, p / floor, qkb * 1024 / size, withStreams }'
done
if [ -n "${QUILLET_BEFORE:-}" ]; then
    printf '\n%-22s %9s %8s %10s %10s\n' file before_s before/cp before_mem before_+os
    for f in $files; do
        size=$(stat -c %s "$work/$f.pdf")
        os=$(objstm_bytes "$work/$f.pdf")
        c=$(cut -d' ' -f1 "$work/cp.$f.times" | median)
        b=$(cut -d' ' -f1 "$work/before.$f.times" | median)
        bkb=$(cut -d' ' -f2 "$work/before.$f.times" | median)
        awk -v f="$f" -v size="$size" -v os="$os" -v c="$c" -v b="$b" -v bkb="$bkb" 'BEGIN {
            floor = c > 0 ? c : 0.005
            withStreams = os > 0 ? sprintf("%10.2f", bkb * 1024 / (size + os)) : sprintf("%10s", "-")
            printf "%-22s %9.3f %8.1f %10.2f %s\n", f, b, b / floor, bkb * 1024 / size, withStreams }'
    done
fi
# The spread of cp's times shows how busy the machine was.
for f in text100000 reportlab100000; do
    cut -d' ' -f1 "$work/cp.$f.times" | sort -g | tr '\n' ' ' | sed "s/^/cp times of $f: /"
    echo
done
echo "medians of $runs interleaved runs; aims: q/cp <= 8 from 20 MB on; q_mem/size <= 1.5 (classic files" \
    "from 20 MB on), q_mem/+os (against the file and its object streams decoded) <= 1.5"
