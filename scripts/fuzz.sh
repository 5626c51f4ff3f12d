#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz in build/fuzz (clang, ASan, UBSan)
# and runs each of them in turn.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz each target for SECONDS (default 60)
#   scripts/fuzz.sh --runs N [TARGET...]    N runs each from a fixed seed, as CI does
# Without TARGETs every target runs.
# The committed seeds in tests/fuzz/corpus/<target> are only read; inputs the
# fuzzer finds go to build/fuzz/corpus/<target>, findings to
# build/fuzz/findings/, each target's output to build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: scripts/fuzz.sh [SECONDS | --runs N] [TARGET...]" >&2
    exit 64
}

limit=(-max_total_time=60)
fixed_seed=()
case "${1:-}" in
    --runs)
        [[ "${2:-}" =~ ^[0-9]+$ ]] || usage
        limit=(-runs="$2")
        # The same inputs on every CI run and on every machine, so that a
        # finding there is reproducible: a fixed seed, no reload of the corpus
        # folder (it runs once a second, after more or fewer inputs on a
        # faster or slower machine), and Qt's hashes without a random seed
        # (the order of a QHash changes the paths that count as new).
        fixed_seed=(-seed=1 -reload=0)
        export QT_HASH_SEED=0
        shift 2
        ;;
    [0-9]*)
        [[ "$1" =~ ^[0-9]+$ ]] || usage
        limit=(-max_total_time="$1")
        shift
        ;;
esac

# target:largest input[:most runs]. Frames and payloads stop at 8096 bytes;
# the receive target needs room for more than a frame to reach the overflow
# rules. The tag update renders up to three changes per input (about 300
# inputs a second under the sanitizers once its inputs have grown), and the
# settings reader and the allow list run at 1000 to 2000 inputs a second:
# run counts of their own keep --runs short (400000 runs of those two took
# 10 of CI's minutes, 200000 of the tag update 12).
# The log reader of orvikdemo-log2pcap parses a date and a regular expression
# per line, about 4000 inputs a second: a count of its own keeps it near a minute.
# The history's spool reader decodes and re-encodes every record, about 3500
# inputs a second: the same count keeps it near a minute.
targets=(
    fuzz_frame:8200
    fuzz_notification:8200
    fuzz_action:4096
    fuzz_receive:8400
    fuzz_ini:4096:100000
    fuzz_tagupdate:2048:60000
    fuzz_allowfrom:1024:100000
    fuzz_logcapture:8192:200000
    fuzz_topiclevel:1024
    fuzz_historytime:64
    fuzz_historyspool:8192:200000
    fuzz_webrequest:1024
    fuzz_apiparse:4096
)
if [ $# -gt 0 ]; then
    chosen=()
    for name in "$@"; do
        match=""
        for entry in "${targets[@]}"; do
            [ "${entry%%:*}" = "$name" ] && match="$entry"
        done
        [ -n "$match" ] || { echo "scripts/fuzz.sh: no target '$name'" >&2; usage; }
        chosen+=("$match")
    done
    targets=("${chosen[@]}")
fi

scripts/install-deps.sh
dir=build/fuzz
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOVD_FUZZ=ON -DOVD_BUILD_TESTS=OFF -DOVD_BUILD_APP=OFF >/dev/null
cmake --build "$dir" --target ovd_fuzzers -j"$(nproc)"

mkdir -p "$dir/logs" "$dir/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"

failed=()
summary=()
for entry in "${targets[@]}"; do
    IFS=: read -r target max_len most_runs <<<"$entry"
    run_limit=("${limit[@]}")
    if [ -n "${most_runs}" ] && [[ "${limit[0]}" == -runs=* ]] && [ "${limit[0]#-runs=}" -gt "$most_runs" ]; then
        run_limit=(-runs="$most_runs")
    fi
    if [ ${#fixed_seed[@]} -gt 0 ]; then
        # A fresh folder each time, so that every CI run starts alike.
        rm -rf "$dir/corpus/$target"
    fi
    mkdir -p "$dir/corpus/$target"
    log="$dir/logs/$target.log"
    echo "=== $target: ${run_limit[*]}"
    start=$SECONDS
    status=0
    # New inputs go to the first folder; the committed seeds are only read.
    "$dir/tests/fuzz/$target" "${run_limit[@]}" "${fixed_seed[@]}" -max_len="$max_len" \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" \
        "$dir/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    elapsed=$((SECONDS - start))
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)"
    line="$(printf '%-18s %12s runs %8s exec/s  %-20s %5s s' "$target" "${runs:-?}" \
        "${rate:-?}" "${coverage:-cov: ? ft: ?}" "$elapsed")"
    if [ "$status" -ne 0 ]; then
        line+="  FAILED (exit $status)"
        failed+=("$target")
        tail -n 60 "$log"
    fi
    echo "$line"
    summary+=("$line")
done

echo "=== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Findings in: ${failed[*]} (inputs in $dir/findings/, logs in $dir/logs/)" >&2
    exit 1
fi
