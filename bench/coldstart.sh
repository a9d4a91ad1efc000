#!/bin/sh
# Cold start to the first game frame, against the floor of each: bench/coldstart.sh [BUILD] [RUNS]
#   headless  the game to its first game-scene frame (--headless --seconds 0.02: the boot
#             frame, then the game scene's first), against the same binary that only starts
#             and exits (--help)
#   windowed  the same in a window at 540x960 (needs DISPLAY, e.g. under Xvfb), against a
#             minimal SDL2 + GL window that draws two frames (tq_bench_minimal_window)
# The two of a pair run in turn; each line gives the median wall time of RUNS runs and the
# ratio of the medians. The data folder is kept between runs, as a player's is.
set -eu
build=${1:-build}
runs=${2:-15}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

now_ns() { date +%s%N; }

# Median wall milliseconds of RUNS runs of each of two commands, run in turn.
pair() {
    label=$1
    a=$2
    b=$3
    sh -c "$a" >/dev/null 2>&1 || true  # warm-up (and the first run's sound cache)
    sh -c "$b" >/dev/null 2>&1 || true
    : >"$data/a"
    : >"$data/b"
    i=0
    while [ "$i" -lt "$runs" ]; do
        t0=$(now_ns)
        sh -c "exec $a" >/dev/null 2>&1 || true
        t1=$(now_ns)
        sh -c "exec $b" >/dev/null 2>&1 || true
        t2=$(now_ns)
        echo $(((t1 - t0) / 1000)) >>"$data/a"
        echo $(((t2 - t1) / 1000)) >>"$data/b"
        i=$((i + 1))
    done
    ma=$(sort -n "$data/a" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
    mb=$(sort -n "$data/b" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
    awk -v l="$label" -v a="$ma" -v b="$mb" \
        'BEGIN {printf "%-9s game %7.1f ms   floor %7.1f ms   ratio %.2f\n", l, a / 1000, b / 1000, a / b}'
}

game="$build/app/tumble --data-dir $data/game --device-id 0"
pair headless "$game --headless --seconds 0.02" "$build/app/tumble --help"
if [ -n "${DISPLAY:-}" ]; then
    pair windowed "$game --screen 540x960 --seconds 0.02" "$build/bench/tq_bench_minimal_window"
else
    echo "windowed  skipped: no DISPLAY"
fi
