#!/usr/bin/env bash
# Times quorlex on a large generated image: -d (listing and disassembly), the
# plain listing and -c, each to /dev/null, with peak memory from time -v.
#   bench/run_bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorlex make_bench_image >/dev/null
image="$build/bench.dex"
summary=$("$build/bench/make_bench_image" "$image")
echo "$summary"
instructions=$(echo "$summary" | sed -E 's/.* ([0-9]+) instructions$/\1/')
size=$(stat -c %s "$image")

measure() {
    local label=$1; shift
    local report timing="$build/time.txt"
    /usr/bin/time -v -o "$timing" "$build/quorlex" "$@" "$image" >/dev/null 2>&1 || true
    report=$(cat "$timing")
    local seconds peak
    seconds=$(echo "$report" | awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
    peak=$(echo "$report" | awk -F': ' '/Maximum resident set size/ {print $2}')
    local rate
    rate=$(awk -v n="$instructions" -v s="$seconds" 'BEGIN { if (s > 0) printf "%.0f", n / s; else print "inf" }')
    printf '%-14s %8.3f s  %10s instructions/s  peak %6d KiB (image %d KiB)\n' "$label" "$seconds" "$rate" "$peak" $((size / 1024))
}

measure "-d" -d
measure "plain listing"
measure "-c" -c
