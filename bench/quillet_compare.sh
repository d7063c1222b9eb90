#!/bin/bash
# Compares what two quillet binaries write (run by hand after speed work): a
# table of files from several producers (the stamping comparison's table,
# the generator's text and image files, ReportLab's, object streams, incremental
# updates, the fuzzing corpus) is rewritten by both (-in X -o Y), its page
# sizes and document information exported, and the outputs, messages and
# exit codes must be the same but for the file identifier and the times in
# the log lines, and every rewrite outside the fuzzing corpus must pass
# qpdf --check.
#
#   bench/quillet_compare.sh BEFORE_QUILLET AFTER_QUILLET [make_pdf]
set -euo pipefail

before=${1:?usage: quillet_compare.sh BEFORE AFTER [make_pdf]}
after=${2:?usage: quillet_compare.sh BEFORE AFTER [make_pdf]}
here=$(cd "$(dirname "$0")" && pwd)
make_pdf=${3:-$(dirname "$after")/make_pdf}
py=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PELORIN_HOME="$work/home"
mkdir -p "$PELORIN_HOME" "$work/in"

# The stamping comparison's table of files.
sed -n '/^"\$py" - "\$work\/in" <<.EOF.$/,/^EOF$/p' "$here/stamp_compare.sh" | sed '1d;$d' >"$work/table.py"
"$py" "$work/table.py" "$work/in"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o "$work/in/gs.pdf" \
    -c "/Helvetica findfont 12 scalefont setfont 1 1 3 { 72 720 moveto (page) show showpage } for" >/dev/null
for tree in flat balanced; do
    sed -n '/^generate() {/,/^}/p' "$here/stamp_bench.sh" | sed -n '/<<.EOF.$/,/^EOF$/p' | sed '1d;$d' >"$work/gen.py"
    "$py" "$work/gen.py" 1500 "$tree" "$work/in/$tree.pdf"
done
"$make_pdf" text 300 "$work/in/text.pdf"
"$make_pdf" image 2 "$work/in/images.pdf"
qpdf --object-streams=generate "$work/in/text.pdf" "$work/in/text-objstm.pdf"
qpdf --object-streams=generate "$work/in/balanced.pdf" "$work/in/balanced-objstm.pdf"
# ReportLab's own layout: fonts and resources shared by reference, /Info,
# compressed pages; also with object streams.
"$py" "$here/make_reportlab.py" 2000 "$work/in/reportlab-fonts.pdf"
qpdf --object-streams=generate "$work/in/reportlab-fonts.pdf" "$work/in/reportlab-fonts-objstm.pdf"
# An incremental update that changes a page and adds one.
"$py" - "$work/in/fitz.pdf" "$work/in/fitz-incremental.pdf" <<'EOF'
import shutil, sys, fitz
shutil.copy(sys.argv[1], sys.argv[2])
d = fitz.open(sys.argv[2])
d[0].insert_text((60, 100), "added")
d.new_page()
d.set_metadata({"title": "Updated", "author": "Someone"})
d.save(sys.argv[2], incremental=True, encryption=fitz.PDF_ENCRYPT_KEEP)
EOF
for f in "$here"/../tests/fuzz/corpus/*/*.pdf "$here"/../tests/pdf/data/*/*.pdf; do
    [ -f "$f" ] && cp "$f" "$work/in/corpus-$(basename "$(dirname "$f")")-$(basename "$f")"
done

mask() {
    sed -E -e 's#/ID\[<[0-9A-F]+><[0-9A-F]+>\]#/ID[masked]#' \
        -e 's#(begin process file .*:).*#\1 masked#' -e "s#$work/[a-z]+#WORK#g" "$1"
}
failed=0
for f in "$work"/in/*.pdf; do
    name=$(basename "$f")
    for run in rewrite pagesize docinfo; do
        for which in before after; do
            bin=$before
            [ "$which" = after ] && bin=$after
            out="$work/$which"
            rm -f "$out.pdf" "$out.xml"
            status=0
            case $run in
            rewrite) "$bin" -in "$f" -o "$out.pdf" >"$out.log" 2>&1 || status=$? ;;
            pagesize) "$bin" -in "$f" -getpagesize "$out.xml" >"$out.log" 2>&1 || status=$? ;;
            docinfo) "$bin" -in "$f" -getdocinfo "$out.xml" >"$out.log" 2>&1 || status=$? ;;
            esac
            {
                echo "exit $status"
                mask "$out.log"
                [ -f "$out.pdf" ] && mask "$out.pdf"
                [ -f "$out.xml" ] && cat "$out.xml"
            } >"$out.all" 2>/dev/null || true
        done
        if [ "$run" = rewrite ] && [ -f "$work/after.pdf" ] && ! qpdf --check "$work/after.pdf" >/dev/null 2>&1; then
            # The fuzzing corpus holds files whose damage a rewrite keeps.
            case $name in
            corpus-*) echo "note   $name [$run]: the rewrite gives qpdf --check warnings (a damaged input)" ;;
            *) echo "CHECK  $name [$run]: the rewrite fails qpdf --check"; failed=1 ;;
            esac
        fi
        if cmp -s "$work/before.all" "$work/after.all"; then
            echo "same   $name [$run]"
        else
            echo "DIFFER $name [$run]"
            failed=1
        fi
    done
done
exit $failed
