#!/bin/sh
# Builds the libFuzzer targets with clang (-fsanitize=fuzzer,address,undefined,
# every library instrumented) in their own build directory and runs each one
# for SECONDS seconds from the committed seed corpus. Fails on any crash,
# leak, timeout or sanitizer report; the input that failed is left under
# BUILD/artifacts. An input of fuzz_input worth keeping once it is fixed goes
# into tests/fuzz/corpus/input, where this script and the end-to-end tests
# replay it on every run.
#
#   tests/fuzz/run_fuzzers.sh SECONDS [TARGET...]
#
# Environment: QUORLEX_FUZZ_BUILD (default: build-fuzz in the source tree),
# QUORLEX_FUZZ_JOBS (parallel compile jobs, default: the number of processors).
set -eu

usage() {
    echo "usage: $0 SECONDS [fuzz_input|fuzz_mutated_image...]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
seconds=$1
shift
case $seconds in
    ''|*[!0-9]*) usage ;;
esac
targets=${*:-"fuzz_input fuzz_mutated_image"}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORLEX_FUZZ_BUILD:-$root/build-fuzz}
jobs=${QUORLEX_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 4)}

for tool in clang clang++ cmake; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run_fuzzers: $tool is not installed" >&2
        exit 1
    fi
done
mkdir -p "$build"

# The root project adds tests/fuzz when QUORLEX_FUZZ is on.
if ! grep -q 'tests/fuzz' "$root/CMakeLists.txt"; then
    echo "run_fuzzers: the root CMakeLists.txt does not add tests/fuzz" >&2
    exit 1
fi

# A build directory configured for another compiler or source is started afresh.
if [ -f "$build/CMakeCache.txt" ]; then
    if ! grep -q "^CMAKE_CXX_COMPILER:.*clang++" "$build/CMakeCache.txt" ||
       ! grep -q "^CMAKE_HOME_DIRECTORY:INTERNAL=$root\$" "$build/CMakeCache.txt"; then
        rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORLEX_FUZZ=ON -DQUORLEX_SANITIZE=ON -DQUORLEX_TESTS=ON \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log" >&2
    exit 1
}
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets >"$build/build.log" 2>&1 || {
    tail -n 60 "$build/build.log" >&2
    exit 1
}

find_target() {
    for candidate in "$build/tests/fuzz/$1" "$build/$1"; do
        if [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for target in $targets; do
    case $target in
        fuzz_input) seeds=$here/corpus/input ;;
        fuzz_mutated_image) seeds=$here/corpus/mutated ;;
        *) echo "run_fuzzers: unknown target $target" >&2; exit 2 ;;
    esac
    binary=$(find_target "$target") || { echo "run_fuzzers: $target was not built" >&2; exit 1; }
    work=$build/corpus/$target
    artifacts=$build/artifacts
    log=$build/logs/$target.log
    mkdir -p "$work" "$artifacts" "$build/logs"
    rm -f "$artifacts/$target-"*

    # New inputs go to the first directory only; the seeds are read and run
    # before fuzzing starts.
    echo "run_fuzzers: $target for ${seconds}s"
    rc=0
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=16384 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        -dict="$here/quorlex.dict" \
        "$work" "$seeds" >"$log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ] || ls "$artifacts/$target-"* >/dev/null 2>&1; then
        echo "run_fuzzers: $target FAILED (status $rc); log: $log" >&2
        tail -n 80 "$log" >&2
        ls -l "$artifacts/$target-"* >&2 2>/dev/null || true
        status=1
    else
        grep -E '^(#[0-9]+ +DONE|Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
    fi
done
exit $status
