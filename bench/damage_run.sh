#!/bin/bash
# The long run of the random-damage comparison (tests/damage/random_damage.py):
# SEED and COUNT trials, each a fixture with incremental updates with one or
# two bytes set, deleted or inserted in one of its regions, read by quillet's
# rewrite and the engine's stamp beside qpdf and MuPDF.  Prints each loss and
# "files tried N, agreements A, losses L"; exits 1 when there was a loss.
#
#   bench/damage_run.sh BUILD_DIR [SEED [COUNT [JOBS]]]
#
# BUILD_DIR holds bin/quillet and bin/zentstamp (cmake --build BUILD_DIR
# --target quillet zentstamp).  Damaged files of the losses are kept in
# $KEEP when it is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:?usage: damage_run.sh BUILD_DIR [SEED [COUNT [JOBS]]]}
seed=${2:-1}
count=${3:-7500}
jobs=${4:-4}
bench_require_built "$build/bin/quillet" "$build/bin/zentstamp"
bench_require_tools qpdf
bench_require_fitz /usr/bin/python3
bench_workdir damage_run
mkdir -p "$PELORIN_HOME"
/usr/bin/python3 "$here/../tests/damage/random_damage.py" --quillet "$build/bin/quillet" \
    --zentstamp "$build/bin/zentstamp" --seed "$seed" --count "$count" --jobs "$jobs" ${KEEP:+--keep "$KEEP"}
