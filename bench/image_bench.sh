#!/bin/bash
# Image stamping benchmark (run by hand, not in CI).
#
# Stamps every page of a generated 1000-page PDF file with one image through
# zentstamp, for three images: a JPEG of about 200 KB (embedded as it is), a
# PNG whose data is copied, and an interlaced PNG that is decoded.  The same
# image is inserted on every page with PyMuPDF, which writes it once and
# shows that one object on every page, saved incrementally.  Each run is
# repeated (BENCH_RUNS, default 3) on a fresh copy; the best wall time, the
# largest peak memory and the size of the appended update are printed, with
# PyMuPDF's time and memory divided by zentstamp's, and zentstamp's update
# size divided by PyMuPDF's (one XObject per page against one shared).
#
#   bench/image_bench.sh [zentstamp binary] [pages]
#
# Build the binary without sanitizers first, for example:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench -j8 --target zentstamp
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
zentstamp=${1:-$here/../build/bench/bin/zentstamp}
pages=${2:-1000}
python=/usr/bin/python3

. "$here/common.sh"
bench_require_built "$zentstamp"
bench_require_tools "$python" qpdf convert /usr/bin/time
bench_require_fitz "$python"
bench_workdir image_bench

# N pages of text, each with its own content stream and resources.
"$python" - "$pages" "$work/base.pdf" <<'PY'
import sys
pages, path = int(sys.argv[1]), sys.argv[2]
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
def obj(num, body):
    offsets[num] = len(out)
    out.extend(b"%d 0 obj\n" % num + body + b"\nendobj\n")
groups = (pages + 99) // 100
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
    content = b"BT /F1 10 Tf 50 740 Td (Page %d of the image benchmark) Tj ET\n" % (p + 1)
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
PY

convert -size 510x380 plasma:fractal -seed 7 -quality 97 "$work/photo.jpg"
convert -size 300x200 plasma:fractal -seed 7 -depth 8 -define png:color-type=2 -interlace none "$work/copied.png"
convert -size 300x200 plasma:fractal -seed 7 -depth 8 -define png:color-type=2 -interlace PNG "$work/interlaced.png"

cat > "$work/insert.py" <<'PY'
import sys, fitz
path, image = sys.argv[1], sys.argv[2]
doc = fitz.open(path)
xref = 0
for page in doc:
    rect = fitz.Rect(206, 296, 406, 496)
    if xref == 0:
        xref = page.insert_image(rect, filename=image)
    else:
        page.insert_image(rect, xref=xref)
doc.save(path, incremental=True, encryption=fitz.PDF_ENCRYPT_KEEP)
PY

runs=${BENCH_RUNS:-3}
base_size=$(stat -c %s "$work/base.pdf")

# Runs a command under /usr/bin/time on a fresh copy, $runs times: secs is
# the best wall time, rss_kb the largest peak, update the bytes appended.
measure() {
    local copy=$1 log="$work/time.log" start end s r i
    shift
    secs=""
    rss_kb=0
    for ((i = 0; i < runs; i++)); do
        cp "$work/base.pdf" "$copy"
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
    update=$(( $(stat -c %s "$copy") - base_size ))
    qpdf --check "$copy" >"$work/check.out" 2>&1 || { echo "qpdf --check failed on $copy" >&2; tail -5 "$work/check.out" >&2; exit 1; }
}

mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1048576}'; }
ratio() { awk -v m="$1" -v z="$2" 'BEGIN {printf "%.2f", m / (z > 0 ? z : 0.001)}'; }

echo "$pages pages, base file $(mb "$base_size") MB"
printf '%-16s %-10s %8s %10s %12s %14s\n' image tool "image KB" "wall s" "peak RSS MB" "update MB"
summary=()
for image in photo.jpg copied.png interlaced.png; do
    kb=$(( $(stat -c %s "$work/$image") / 1024 ))
    measure "$work/zent.pdf" "$zentstamp" @FILE@ --image "$work/$image" -9,0,0,0,0,100,100
    z_secs=$secs z_rss=$rss_kb z_update=$update
    printf '%-16s %-10s %8s %10s %12s %14s\n' "$image" zentstamp "$kb" "$secs" "$(mb $((rss_kb * 1024)))" "$(mb "$update")"
    measure "$work/fitz.pdf" "$python" "$work/insert.py" @FILE@ "$work/$image"
    printf '%-16s %-10s %8s %10s %12s %14s\n' "$image" PyMuPDF "$kb" "$secs" "$(mb $((rss_kb * 1024)))" "$(mb "$update")"
    summary+=("$(printf '%-16s PyMuPDF / zentstamp: wall %sx, peak memory %sx; zentstamp / PyMuPDF: update size %sx' \
        "$image" "$(ratio "$secs" "$z_secs")" "$(ratio "$rss_kb" "$z_rss")" "$(ratio "$z_update" "$update")")")
done
printf '%s\n' "${summary[@]}"
