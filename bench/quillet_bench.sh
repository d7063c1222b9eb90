#!/bin/bash
# Benchmark of the repair rewrite (quillet -in X -o Y) against mutool clean
# and qpdf, by hand, not in CI:  bash bench/quillet_bench.sh [build folder]
# Builds an optimised quillet and the generator, makes four files (1000 text
# pages, the same with object streams, 10000 pages, ~50 MB of images) and
# prints wall time and peak memory (/usr/bin/time -v) with the ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/bench}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE=OFF -DPELORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quillet make_pdf >/dev/null
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"

"$bin/make_pdf" text 1000 "$work/text1000.pdf"
qpdf --object-streams=generate "$work/text1000.pdf" "$work/text1000-objstm.pdf"
"$bin/make_pdf" text 10000 "$work/text10000.pdf"
"$bin/make_pdf" image 50 "$work/images.pdf"

# measure LABEL OUTPUT COMMAND...: prints "seconds kilobytes"
measure() {
    label=$1; shift
    /usr/bin/time -v "$@" >"$work/out.txt" 2>"$work/time.txt" || { echo "$label failed" >&2; cat "$work/out.txt" "$work/time.txt" >&2; }
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    secs=$(echo "$wall" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    echo "$secs $kb"
}

printf '%-22s %10s %9s %9s %9s %8s %8s %8s %8s\n' file size_MB quillet_s mutool_s qpdf_s q/mutool qpdf/q mem_MB mem/size
for f in text1000 text1000-objstm text10000 images; do
    in="$work/$f.pdf"
    size=$(stat -c %s "$in")
    # Best time of three runs of each tool, and its largest peak memory.
    best() {
        local b="" m="" r
        for i in 1 2 3; do
            r=($(measure "$@"))
            if [ -z "$b" ] || awk "BEGIN{exit !(${r[0]} < $b)}"; then b=${r[0]}; fi
            if [ -z "$m" ] || [ "${r[1]}" -gt "$m" ]; then m=${r[1]}; fi
        done
        echo "$b $m"
    }
    q=($(best quillet "$bin/quillet" -in "$in" -o "$work/q.pdf")); qs=${q[0]}; qkb=${q[1]}
    m=($(best mutool mutool clean "$in" "$work/m.pdf")); ms=${m[0]}
    p=($(best qpdf qpdf --object-streams=disable --stream-data=preserve "$in" "$work/p.pdf")); ps=${p[0]}
    qpdf --check "$work/q.pdf" >/dev/null 2>&1 || echo "warning: quillet's output of $f fails qpdf --check" >&2
    awk -v f="$f" -v size="$size" -v qs="$qs" -v ms="$ms" -v ps="$ps" -v qkb="$qkb" 'BEGIN {
        q = qs > 0 ? qs : 0.005
        printf "%-22s %10.1f %9.2f %9.2f %9.2f %8.2f %8.2f %8.1f %8.2f\n", f, size / 1048576, qs, ms, ps,
               qs / (ms > 0 ? ms : 0.005), ps / q, qkb / 1024, qkb * 1024 / size }'
done
echo "aims: q/mutool <= 1, qpdf/q >= 2, mem/size < 1.5"
