# Shared checks and set-up of the benchmark scripts; sourced, not run.

# Each argument must be an executable file built beforehand.
bench_require_built() {
    local p
    for p in "$@"; do
        [ -x "$p" ] || { echo "not found: $p (see the build lines at the top of this script)" >&2; exit 2; }
    done
}

# Each argument must be a command on PATH (or a path to one).
bench_require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
    done
}

# PyMuPDF for the given Python.
bench_require_fitz() {
    "$1" -c 'import fitz' 2>/dev/null || { echo "missing: PyMuPDF for $1" >&2; exit 2; }
}

# A work folder named after the benchmark in $work, removed on exit, with
# the programs' per-user folder inside it.
bench_workdir() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    export PELORIN_HOME="$work/home"
}

# Every run of a benchmark on one processor (BENCH_CPU, else the first one
# this shell may use): where a machine's processors differ in speed, the
# tools compared then run on the same one.
bench_pin_cpu() {
    local cpu=${BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')}
    taskset -pc "$cpu" $$ >/dev/null || { echo "cannot run on processor $cpu" >&2; exit 2; }
    echo "every run on processor $cpu" >&2
}
