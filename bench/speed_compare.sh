#!/bin/bash
# Compares two builds task by task (run by hand after speed work): on
# generated files (pages inheriting their box, as stamp_bench.sh makes them)
# and ReportLab files (every page with its own /MediaBox and /Rotate 0) of
# each page count, these tasks are run by both builds:
#   line all    zentstamp, a line on every page
#   line last   zentstamp, a line on the last page only
#   text        zentstamp, the text stamp "Page \p of \c" on every page
#   image       zentstamp, a 600x400 PNG at half its size on every page
#   rewrite     quillet -in FILE -o OUT
# Printed per task and file: the instructions of one run of each build
# (perf stat when the machine counts them, else valgrind's callgrind, whose
# own memset and memcpy make those count more than the processor's), the
# median wall time of RUNS interleaved runs of each (each on a fresh copy,
# the copy not timed), the ratios after / before, and whether the outputs
# are the same bytes but for the file identifier.
#
#   bench/speed_compare.sh BEFORE_BIN AFTER_BIN [page counts...]
#
# BIN: a folder holding zentstamp and quillet of a release build, e.g.
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE=OFF -DPELORIN_TESTS=OFF
#   cmake --build build/bench -j4 --target zentstamp quillet
# BENCH_RUNS: timed runs of each (default 5).  BENCH_TASKS: a subset of
# "lineall linelast text image rewrite".  BENCH_NO_COUNT=1: no instruction
# counts (they take minutes at 100000 pages under callgrind).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
before=$(cd "${1:?usage: speed_compare.sh BEFORE_BIN AFTER_BIN [pages...]}" && pwd)
after=$(cd "${2:?usage: speed_compare.sh BEFORE_BIN AFTER_BIN [pages...]}" && pwd)
shift 2
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
runs=${BENCH_RUNS:-5}
tasks=${BENCH_TASKS:-lineall linelast text image rewrite}
py=/usr/bin/python3

. "$here/common.sh"
bench_require_built "$before/zentstamp" "$before/quillet" "$after/zentstamp" "$after/quillet"
bench_require_tools "$py" convert cmp
bench_workdir speed_compare
mkdir -p "$PELORIN_HOME"

# Instructions: the processor's counter when perf can read it.
if perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then
    counter=perf
elif command -v valgrind >/dev/null; then
    counter=callgrind
else
    counter=none
fi
[ "${BENCH_NO_COUNT:-0}" = 1 ] && counter=none

convert -size 600x400 xc:white -fill red -draw 'circle 300,200 300,50' -depth 8 -define png:color-type=2 \
    "$work/picture.png"
sed -n '/^generate() {/,/^}/p' "$here/stamp_bench.sh" | sed -n '/<<.EOF.$/,/^EOF$/p' | sed '1d;$d' >"$work/gen.py"

# task_command BIN TASK FILE OUT: the command line of the task on FILE
task_command() {
    case $2 in
    lineall) echo "$1/zentstamp" "$3" --line -9,0,0,0,2,0x0000FF,0,90,0 ;;
    linelast) echo "$1/zentstamp" "$3" --pages -3,-3 --line -9,0,0,0,2,0x0000FF,0,90,0 ;;
    text) echo "$1/zentstamp" "$3" --text -1,0,0,0,0x010101,17,0,0,16 Helvetica 'Page\ \\p\ of\ \\c' ;;
    image) echo "$1/zentstamp" "$3" --image "$work/picture.png" -9,0,0,0,0,50,50 ;;
    rewrite) echo "$1/quillet" -in "$3" -o "$4" ;;
    esac
}

# run BIN TASK SOURCE [COUNT]: one run on a fresh copy; prints its wall
# seconds, or with COUNT its instructions.  The output is left in
# $work/out.pdf.
run() {
    local cmd
    rm -f "$work/out.pdf" "$work/copy.pdf"
    cp "$3" "$work/copy.pdf"
    cmd=$(task_command "$1" "$2" "$work/copy.pdf" "$work/out.pdf")
    case ${4:-} in
    perf) eval perf stat -x, -e instructions -o "$work/count" "$cmd" >/dev/null 2>&1 || true
          grep instructions "$work/count" | cut -d, -f1 ;;
    callgrind) eval valgrind --tool=callgrind --callgrind-out-file=/dev/null "$cmd" >/dev/null 2>"$work/count" || true
               grep Collected "$work/count" | awk '{ print $4 }' ;;
    *) local start end
       start=$(date +%s%N)
       eval "$cmd" >/dev/null 2>&1 || echo "failed: $cmd" >&2
       end=$(date +%s%N)
       echo "$(( (end - start) / 1000 ))" | awk '{ print $1 / 1e6 }' ;;
    esac
    [ -f "$work/out.pdf" ] || mv "$work/copy.pdf" "$work/out.pdf"
}

masked() { sed -E 's#/ID ?\[<[0-9A-Fa-f]+> ?<[0-9A-Fa-f]+>\]#/ID[masked]#' "$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-9s %-18s %14s %14s %7s %9s %9s %7s  %s\n' task file "instr before" "instr after" ratio \
    "wall bef" "wall aft" ratio "bytes (/ID aside)"
for n in "${counts[@]}"; do
    "$py" "$work/gen.py" "$n" flat "$work/generated-$n.pdf"
    "$py" "$here/make_reportlab.py" "$n" "$work/reportlab-$n.pdf"
    for f in "$work/generated-$n.pdf" "$work/reportlab-$n.pdf"; do
        for t in $tasks; do
            run "$before" "$t" "$f" >/dev/null
            masked "$work/out.pdf" >"$work/before.masked"
            run "$after" "$t" "$f" >/dev/null
            masked "$work/out.pdf" >"$work/after.masked"
            same=same
            cmp -s "$work/before.masked" "$work/after.masked" || same=DIFFER
            ib=- ia=- ir=-
            if [ "$counter" != none ]; then
                ib=$(run "$before" "$t" "$f" "$counter")
                ia=$(run "$after" "$t" "$f" "$counter")
                ir=$(awk -v a="$ia" -v b="$ib" 'BEGIN { printf "%.4f", a / b }')
            fi
            : >"$work/wall.before"
            : >"$work/wall.after"
            for ((i = 0; i < runs; i++)); do
                run "$before" "$t" "$f" >>"$work/wall.before"
                run "$after" "$t" "$f" >>"$work/wall.after"
            done
            wb=$(median <"$work/wall.before")
            wa=$(median <"$work/wall.after")
            printf '%-9s %-18s %14s %14s %7s %9.4f %9.4f %7.4f  %s\n' "$t" "$(basename "$f" .pdf)" "$ib" "$ia" "$ir" \
                "$wb" "$wa" "$(awk -v a="$wa" -v b="$wb" 'BEGIN { print a / b }')" "$same"
        done
    done
done
echo "instructions counted by $counter; wall: median of $runs interleaved runs"
