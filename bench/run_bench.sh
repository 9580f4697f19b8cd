#!/usr/bin/env bash
# Times quorlex on a large generated image: -d (listing and disassembly), the
# plain listing and -c, each to /dev/null. Each command runs several times and
# the mean wall time is reported, with the peak memory of one run (time -v).
#   bench/run_bench.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-5}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorlex make_bench_image >/dev/null
image="$build/bench.dex"
summary=$("$build/bench/make_bench_image" "$image")
echo "$summary"
instructions=$(echo "$summary" | sed -E 's/.* ([0-9]+) instructions$/\1/')
size=$(stat -c %s "$image")

measure() {
    local label=$1; shift
    local timing="$build/time.txt"
    /usr/bin/time -v -o "$timing" "$build/quorlex" "$@" "$image" >/dev/null 2>&1 || true
    local peak
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timing")
    local start end
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do "$build/quorlex" "$@" "$image" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    awk -v label="$label" -v ns=$((end - start)) -v runs="$runs" -v n="$instructions" -v peak="$peak" \
        -v image=$((size / 1024)) 'BEGIN {
            s = ns / runs / 1e9
            printf "%-14s %8.4f s  %10.0f instructions/s  peak %6d KiB (image %d KiB)\n", label, s, n / s, peak, image
        }'
}

measure "-d" -d
measure "plain listing"
measure "-c" -c
