#!/bin/bash
# Benchmark of a long tail after a sound document (run by hand, not in CI):
# a file of 100 pages followed by LINES "startxref" lines (default 1,000,000)
# that name its cross-reference section, each with an end marker.  Times
# zentstamp (a line on every page) and quillet's rewrite of it, and prints
# wall time, processor time and peak memory of each.
#
#   bench/tail_bench.sh BUILD_DIR [LINES]
#
# BUILD_DIR holds bin/zentstamp, bin/quillet and bin/make_pdf, built without
# sanitizers, for example:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DPELORIN_SANITIZE=OFF
#   cmake --build build/bench -j4 --target zentstamp quillet make_pdf
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:?usage: tail_bench.sh BUILD_DIR [LINES]}
lines=${2:-1000000}
bin=$build/bin
bench_require_built "$bin/zentstamp" "$bin/quillet" "$bin/make_pdf"
bench_workdir tail_bench
mkdir -p "$PELORIN_HOME"

"$bin/make_pdf" text 100 "$work/base.pdf"
/usr/bin/python3 - "$work/base.pdf" "$lines" "$work/tail.pdf" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
section = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
line = b"startxref\n%d\n%%%%EOF\n" % section
with open(sys.argv[3], "wb") as f:
    f.write(data)
    f.write(line * int(sys.argv[2]))
PY
echo "file of $(stat -c %s "$work/tail.pdf") bytes, $lines startxref lines after the document"

# run LABEL COMMAND...: one timed run
run() {
    local label=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || echo "$label failed" >&2
    read -r wall user sys kb <"$work/time.txt"
    awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v kb="$kb" \
        'BEGIN { printf "%-18s %8.2f s wall %8.2f s cpu %8.1f MB\n", l, w, u + s, kb / 1024 }'
}
cp "$work/tail.pdf" "$work/stamp.pdf"
run "zentstamp" "$bin/zentstamp" "$work/stamp.pdf" --line -1,0,0,0,3,0xFF,0,80,0
run "quillet rewrite" "$bin/quillet" -in "$work/tail.pdf" -o "$work/rewrite.pdf"
qpdf --check "$work/stamp.pdf" >/dev/null 2>&1 || echo "warning: the stamped file fails qpdf --check" >&2
