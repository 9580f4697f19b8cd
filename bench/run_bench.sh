#!/usr/bin/env bash
# Benchmarks of quorlex on large generated images. One thread; the output is
# thrown away, written to a file or read through a pipe.
#
# Two images, each measured in every mode: the format tour (every
# instruction format and reference kind in each method, in proportions no
# real code has) and the application image (the proportions of a real
# application: its instruction mix, references, literals, debug information
# and tries; bench/app_image.h). The -m mode reads each one's optimized form,
# with a register-map pool.
#
#   bench/run_bench.sh time [RUNS]           wall-time medians of each mode, to /dev/null, a file and a pipe
#   bench/run_bench.sh count                 instruction counts of each mode (valgrind --tool=callgrind), and
#                                            of the listing of 16,000 methods sharing a code item of 65,535
#                                            registers against one of 64
#   bench/run_bench.sh compare OLD [RUNS]    OLD (a quorlex binary) against this build: instruction counts,
#                                            then medians of interleaved runs (old, new, old, new, ...)
#   bench/run_bench.sh scale [RUNS]          wall-time medians and peak memory on format-tour images of about
#                                            1, 10 and 100 MB
#
# Environment: QUORLEX_BENCH_BUILD (build directory, default build-bench),
# QUORLEX_BENCH_CLASSES (classes of the format tour, default 5000, about 9.6
# MB), QUORLEX_BENCH_APP_CLASSES (classes of the application image, default
# 6932, about 10 MB). Instruction counts are deterministic; wall times on a
# shared machine are not: judge a change by the counts, and by medians of
# interleaved runs.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-time}
build=${QUORLEX_BENCH_BUILD:-build-bench}
classes=${QUORLEX_BENCH_CLASSES:-5000}
app_classes=${QUORLEX_BENCH_APP_CLASSES:-6932}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorlex make_bench_image >/dev/null
new="$build/quorlex"
kinds=(tour app)

generator="$build/bench/make_bench_image"

# The image of kind $1 (tour: $2 classes of six methods; app: $2 classes),
# made again whenever the generator is newer; with $3 = optimized, its
# optimized form.
image_of() {
    local kind=$1 size=$2 form=${3:-} image args
    if [ "$kind" = tour ]; then
        image="$build/bench-$size"
        args=("$size")
        [ -n "$form" ] && args+=(6 "$form")
    else
        image="$build/bench-app-$size"
        args=(app "$size")
        [ -n "$form" ] && args+=("$form")
    fi
    image="$image${form:+-opt}.dex"
    [ "$image" -nt "$generator" ] || "$generator" "$image" "${args[@]}" >/dev/null
    echo "$image"
}
size_of() { [ "$1" = tour ] && echo "$classes" || echo "$app_classes"; }
title_of() { [ "$1" = tour ] && echo "format tour" || echo "application proportions"; }
# 16,000 methods sharing one code item of $1 registers (the plain listing's
# work must not follow the declared register count).
wide_image_of() {
    local image="$build/bench-wide-$1.dex"
    [ "$image" -nt "$generator" ] || "$generator" "$image" wide-registers "$1" >/dev/null
    echo "$image"
}
# The image mode $1 is measured on, of kind $2 and size $3.
image_for() { [ "$1" = "-m" ] && image_of "$2" "$3" optimized || image_of "$2" "$3"; }
# The heading line of kind $1's table.
heading() {
    local image
    image=$(image_of "$1" "$(size_of "$1")")
    echo "image $image ($(title_of "$1")): $(stat -c %s "$image") bytes (-m: its optimized form); $2"
}

modes=("-d" "" "-f -h" "-l xml" "-c" "-m")
label() { [ -n "$1" ] && echo "$1" || echo "(listing)"; }

# Seconds of one run of binary $1 in mode $2 on image $3 to sink $4.
one_run() {
    local binary=$1 mode=$2 image=$3 sink=$4 start end
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    case $sink in
        null) "$binary" $mode "$image" >/dev/null 2>&1 || true ;;
        file) "$binary" $mode "$image" >"$build/bench-out.txt" 2>/dev/null || true ;;
        pipe) "$binary" $mode "$image" 2>/dev/null | cat >/dev/null || true ;;
    esac
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

median() { sort -n | awk '{a[NR] = $1} END {m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.4f", m / 1e6}'; }

instructions() {
    local binary=$1 mode=$2 image=$3
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$binary" $mode "$image" 2>&1 >/dev/null |
        awk '/Collected/ {print $4}'
}

peak_kib() {
    local binary=$1 mode=$2 image=$3
    # shellcheck disable=SC2086
    /usr/bin/time -f %M "$binary" $mode "$image" 2>&1 >/dev/null | tail -n 1
}

case $action in
    time)
        runs=${2:-5}
        for kind in "${kinds[@]}"; do
            heading "$kind" "medians of $runs runs, seconds"
            printf "%-10s %10s %10s %10s %12s\n" mode /dev/null file pipe "peak KiB"
            for mode in "${modes[@]}"; do
                image=$(image_for "$mode" "$kind" "$(size_of "$kind")")
                row=()
                for sink in null file pipe; do
                    row+=("$(for _ in $(seq "$runs"); do one_run "$new" "$mode" "$image" $sink; done | median)")
                done
                printf "%-10s %10s %10s %10s %12s\n" "$(label "$mode")" "${row[@]}" "$(peak_kib "$new" "$mode" "$image")"
            done
        done
        ;;
    count)
        for kind in "${kinds[@]}"; do
            heading "$kind" "instructions (callgrind)"
            for mode in "${modes[@]}"; do
                image=$(image_for "$mode" "$kind" "$(size_of "$kind")")
                printf "%-10s %15s\n" "$(label "$mode")" "$(instructions "$new" "$mode" "$image")"
            done
        done
        wide=$(instructions "$new" "" "$(wide_image_of 65535)")
        narrow=$(instructions "$new" "" "$(wide_image_of 64)")
        echo "listing of 16000 methods sharing one code item; instructions (callgrind)"
        printf "%-10s %15s\n" "65535 regs" "$wide" "64 regs" "$narrow"
        printf "%-10s %14.2fx\n" ratio "$(awk -v a="$wide" -v b="$narrow" 'BEGIN {print a / b}')"
        ;;
    compare)
        old=$(realpath "${2:?usage: run_bench.sh compare OLD_BINARY [RUNS]}")
        runs=${3:-7}
        echo "old $old, new $new"
        for kind in "${kinds[@]}"; do
            heading "$kind" "instructions (callgrind)"
            printf "%-10s %15s %15s %7s\n" mode "old instr" "new instr" new/old
            for mode in "${modes[@]}"; do
                image=$(image_for "$mode" "$kind" "$(size_of "$kind")")
                a=$(instructions "$old" "$mode" "$image")
                b=$(instructions "$new" "$mode" "$image")
                printf "%-10s %15s %15s %6.1f%%\n" "$(label "$mode")" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN {print 100 * b / a}')"
            done
        done
        for kind in "${kinds[@]}"; do
            echo "$(title_of "$kind"): medians of $runs interleaved runs, seconds (old -> new, speed-up)"
            printf "%-10s %24s %24s %24s\n" mode /dev/null file pipe
            for mode in "${modes[@]}"; do
                image=$(image_for "$mode" "$kind" "$(size_of "$kind")")
                row=()
                for sink in null file pipe; do
                    : >"$build/old.times"
                    : >"$build/new.times"
                    for _ in $(seq "$runs"); do
                        one_run "$old" "$mode" "$image" $sink >>"$build/old.times"
                        one_run "$new" "$mode" "$image" $sink >>"$build/new.times"
                    done
                    o=$(median <"$build/old.times")
                    n=$(median <"$build/new.times")
                    row+=("$(awk -v o="$o" -v n="$n" 'BEGIN {printf "%.3f -> %.3f %5.2fx", o, n, (n > 0 ? o / n : 0)}')")
                done
                printf "%-10s %24s %24s %24s\n" "$(label "$mode")" "${row[@]}"
            done
        done
        ;;
    scale)
        runs=${2:-3}
        echo "wall-time medians of $runs runs to /dev/null (seconds) and peak memory, by image size"
        printf "%-10s %12s %10s %10s %12s\n" mode "image bytes" seconds "s per MB" "peak KiB"
        for size in 520 5200 52000; do
            image=$(image_of tour $size)
            bytes=$(stat -c %s "$image")
            for mode in "-d" "" "-c"; do
                s=$(for _ in $(seq "$runs"); do one_run "$new" "$mode" "$image" null; done | median)
                printf "%-10s %12s %10s %10.4f %12s\n" "$(label "$mode")" "$bytes" "$s" \
                    "$(awk -v s="$s" -v b="$bytes" 'BEGIN {print s / (b / 1e6)}')" "$(peak_kib "$new" "$mode" "$image")"
            done
        done
        ;;
    *)
        echo "usage: $0 time [RUNS] | count | compare OLD_BINARY [RUNS] | scale [RUNS]" >&2
        exit 2
        ;;
esac
