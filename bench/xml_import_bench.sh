#!/bin/bash
# XML import benchmark (run by hand, not in CI).
#
# setdocinfo with an information file of the given size (in MB, default
# 40): in UTF-16 of CJK characters (each one a reference of eight bytes in
# local text), in UTF-8 of the same characters, and in Windows-1252 of
# accented letters.  Prints the wall time and the peak memory of each run.
#
#   bench/xml_import_bench.sh [build folder] [megabytes]
#
# Build quillet without sanitizers first, for example:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench -j8 --target quillet
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
megabytes=${2:-40}
quillet=$build/bin/quillet

. "$here/common.sh"
bench_require_built "$quillet"
bench_require_tools /usr/bin/python3 /usr/bin/time qpdf
bench_workdir xml_import_bench

/usr/bin/python3 - "$work" "$megabytes" <<'PY'
import sys
work, mb = sys.argv[1], int(sys.argv[2])
elements = max(1, mb // 2)
per = mb * 1000000 // elements
def docinfo(text):
    return "<DOCINFO>\n" + "".join("\t<Key%d>%s</Key%d>\n" % (i, text, i) for i in range(elements)) + "</DOCINFO>\n"
open(work + "/utf16.xml", "wb").write(b"\xff\xfe" + docinfo("\u4e2d" * (per // 2)).encode("utf-16-le"))
open(work + "/utf8.xml", "wb").write(b"\xef\xbb\xbf" + docinfo("\u4e2d" * (per // 3)).encode("utf-8"))
open(work + "/cp1252.xml", "wb").write(docinfo("\xe9" * per).encode("cp1252"))
PY
/usr/bin/python3 -c "import fitz, sys; d = fitz.open(); d.new_page(); d.save(sys.argv[1])" "$work/in.pdf"

printf '%-8s %10s %10s %10s\n' file "MB" "seconds" "peak MB"
for name in utf16 utf8 cp1252; do
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/time.log" "$quillet" -in "$work/in.pdf" -setdocinfo "$work/$name.xml" \
        -o "$work/out.pdf" >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; exit 1; }
    end=$(date +%s.%N)
    qpdf --check "$work/out.pdf" >/dev/null
    awk -v n="$name" -v s="$(stat -c %s "$work/$name.xml")" -v a="$start" -v b="$end" -v m="$(tail -1 "$work/time.log")" \
        'BEGIN {printf "%-8s %10.1f %10.3f %10.1f\n", n, s / 1e6, b - a, m / 1024}'
done
