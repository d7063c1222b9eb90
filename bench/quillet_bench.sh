#!/bin/bash
# Benchmark of the rewrite (quillet -in X -o Y) against the floor (cp of the
# file) and against mutool clean and qpdf --stream-data=preserve, by hand,
# not in CI:  bash bench/quillet_bench.sh [build folder] [runs]
# Builds an optimised quillet and the generator, makes the files (text pages
# at 1000, 10000 and 100000 pages, 1000 pages with object streams, ~50 MB of
# images), runs every tool on every file in turn, RUNS times (5 unless
# given), and prints the median wall time of each, its ratio to cp, and
# quillet's median peak memory against the file's size (/usr/bin/time -v).
# Every run takes one processor: BENCH_CPU, else the first one allowed.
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
files="text1000 text1000-objstm text10000 text100000 images"
tools="cp quillet mutool qpdf"

# run TOOL IN OUT: the tool's command line
command_of() {
    case $1 in
    cp) echo cp "$2" "$3" ;;
    quillet) echo "$bin/quillet" -in "$2" -o "$3" ;;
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

printf '%-16s %8s %8s %9s %8s %8s %8s %8s %8s %8s\n' file size_MB cp_s quillet_s mutool_s qpdf_s \
    q/cp mutool/cp qpdf/cp q_mem/size
for f in $files; do
    size=$(stat -c %s "$work/$f.pdf")
    declare -A med
    for t in $tools; do
        med[$t]=$(cut -d' ' -f1 "$work/$t.$f.times" | median)
    done
    qkb=$(cut -d' ' -f2 "$work/quillet.$f.times" | median)
    awk -v f="$f" -v size="$size" -v c="${med[cp]}" -v q="${med[quillet]}" -v m="${med[mutool]}" \
        -v p="${med[qpdf]}" -v qkb="$qkb" 'BEGIN {
        floor = c > 0 ? c : 0.005
        printf "%-16s %8.1f %8.3f %9.3f %8.3f %8.3f %8.1f %8.1f %8.1f %8.2f\n", f, size / 1048576, c, q, m, p,
               q / floor, m / floor, p / floor, qkb * 1024 / size }'
done
echo "medians of $runs interleaved runs; aims: q/cp <= 8, q_mem/size < 1.5"
