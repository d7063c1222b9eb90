#!/bin/bash
# Desktop run benchmark (run by hand, not in CI).
#
# FILES files (default 200) of PAGES pages of text (default 50) are stamped
# with a text stamp "Page \p of \c" at the top left and a red line at the
# top centre, rounds interleaved (BENCH_RUNS, default 5):
#   desk    the whole desktop run: desk_run lists the files in the main
#           dialog (offscreen, scripted), save mode 3 into a fresh folder
#           (each file copied there, then stamped)
#   cp      copying the files into a fresh folder (what mode 3 adds)
#   zent    the engine driver over those copies in one process
#           (zentstamp FILE --file FILE ...), the same two stamps
# Printed: the median wall time of each, and desk / zent and
# desk / (cp + zent).  Every output is checked with qpdf --check once.
#
#   bench/desk_run_bench.sh [build folder] [files] [pages]
#
# Build the programs without sanitizers first, for example:
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench -j4 --target desk_run zentstamp make_pdf
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
files=${2:-200}
pages=${3:-50}
runs=${BENCH_RUNS:-5}
for p in desk_run zentstamp make_pdf; do
    [ -x "$build/bin/$p" ] || { echo "not found: $build/bin/$p (see the build lines at the top)" >&2; exit 2; }
done
command -v qpdf >/dev/null || { echo "missing: qpdf" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/desk_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/home"
"$build/bin/make_pdf" text "$pages" "$work/one.pdf"
for i in $(seq -w 1 "$files"); do cp "$work/one.pdf" "$work/in/f$i.pdf"; done
export QT_QPA_PLATFORM=offscreen PELORIN_HOME="$work/home" PELORIN_OPEN=/bin/true

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

desk_times=() cp_times=() zent_times=()
for round in $(seq 1 "$runs"); do
    rm -rf "$work/out" "$work/copies"
    mkdir -p "$work/out"
    desk_times+=("$("$build/bin/desk_run" "$work/in" "$work/out")")

    t0=$(now)
    mkdir -p "$work/copies"
    cp "$work/in"/*.pdf "$work/copies/"
    sync -f "$work/copies"
    t1=$(now)
    args=()
    first=""
    for f in "$work/copies"/*.pdf; do
        if [ -z "$first" ]; then first=$f; else args+=(--file "$f"); fi
    done
    "$build/bin/zentstamp" "$first" --text -1,0,0,0,0x010101,17,0,0,16 Helvetica 'Page \p of \c' \
        --line -2,0,0,0,2,0xFF,0,50,0 "${args[@]}"
    t2=$(now)
    cp_times+=("$(echo "$t1 - $t0" | bc -l)")
    zent_times+=("$(echo "$t2 - $t1" | bc -l)")
    if [ "$round" = 1 ]; then
        for f in "$work/out"/*.pdf "$work/copies/f001.pdf"; do
            qpdf --check "$f" >/dev/null || { echo "qpdf --check failed: $f" >&2; exit 1; }
        done
        cmp <(pdftotext -l 1 "$work/out/f001.pdf" - ) <(pdftotext -l 1 "$work/copies/f001.pdf" -) \
            || { echo "the desktop and the driver wrote different texts" >&2; exit 1; }
    fi
done
desk=$(printf '%s\n' "${desk_times[@]}" | median)
cpm=$(printf '%s\n' "${cp_times[@]}" | median)
zent=$(printf '%s\n' "${zent_times[@]}" | median)
printf '%d files of %d pages, %d rounds (median wall seconds)\n' "$files" "$pages" "$runs"
printf '  desk run     %8.3f\n  cp           %8.3f\n  zent driver  %8.3f\n' "$desk" "$cpm" "$zent"
printf '  desk / zent        %.2f\n  desk / (cp + zent) %.2f\n' "$(echo "$desk / $zent" | bc -l)" \
    "$(echo "$desk / ($cpm + $zent)" | bc -l)"
