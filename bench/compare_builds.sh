#!/usr/bin/env bash
# Runs two quorlex binaries on the same inputs in every report mode and
# compares standard output, standard error and exit status byte for byte.
# The inputs are the committed seed corpus, the example image, a benchmark
# image and deterministic byte mutations of the seeds (damaged plain,
# optimized and zip inputs).
#
#   bench/compare_builds.sh OLD_BINARY NEW_BINARY [extra input...]
#
# Environment: QUORLEX_COMPARE_MUTANTS (mutations per seed, default 40).
# Prints one line per difference and a summary; exits 1 when any run differs.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
mutants=${QUORLEX_COMPARE_MUTANTS:-40}

work=$(mktemp -d /tmp/quorlex-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

inputs=(tests/fuzz/corpus/input/* examples/hello.dex "$@")
for input in "${inputs[@]}"; do cp "$input" "$work/in/"; done

# Deterministic mutations: a few bytes set to telling values, the length
# sometimes cut. The names keep their endings, so each goes the same way.
python3 - "$work/in" "$mutants" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261226)
seeds = sorted(f for f in os.listdir(folder) if os.path.getsize(os.path.join(folder, f)) < 4 << 20)
values = [0x00, 0x01, 0x7f, 0x80, 0xff, 0x10, 0x0f]
for seed in seeds:
    data = open(os.path.join(folder, seed), "rb").read()
    stem, dot, ending = seed.rpartition(".")
    for k in range(count):
        b = bytearray(data)
        for _ in range(rng.choice([1, 2, 4, 8])):
            at = rng.randrange(len(b))
            b[at] = rng.choice(values) if rng.random() < 0.6 else rng.randrange(256)
        if rng.random() < 0.1:
            del b[rng.randrange(len(b)) :]
        with open(os.path.join(folder, "%s-m%03d.%s" % (stem, k, ending)), "wb") as f:
            f.write(b)
PY

modes=("-d" "" "-l xml" "-c" "-f -h" "-m" "-d -f -h -i")
runs=0
diffs=0
run_one() {
    local binary=$1 tag=$2 input=$3 mode=$4
    # A fixed temporary name, so that messages naming it agree.
    rm -f "$work/t"
    # shellcheck disable=SC2086
    (cd "$work" && QUORLEX_LOG=verbose timeout 60 "$binary" $mode -t "$work/t" "$input" \
        >"$work/$tag.out" 2>"$work/$tag.raw"; echo $? >"$work/$tag.rc") || true
    # Heap addresses in the zip reader's log lines differ from run to run.
    sed -E 's/0x[0-9a-f]{9,16}/0xADDR/g' "$work/$tag.raw" >"$work/$tag.err"
}
for input in "$work"/in/*; do
    for mode in "${modes[@]}"; do
        run_one "$old" old "$input" "$mode"
        run_one "$new" new "$input" "$mode"
        runs=$((runs + 1))
        for stream in out err rc; do
            if ! cmp -s "$work/old.$stream" "$work/new.$stream"; then
                echo "DIFF $stream: quorlex $mode $(basename "$input")"
                diffs=$((diffs + 1))
                break
            fi
        done
    done
done
echo "compared $runs runs ($(ls "$work/in" | wc -l) inputs x ${#modes[@]} modes): $diffs differ"
[ "$diffs" -eq 0 ]
