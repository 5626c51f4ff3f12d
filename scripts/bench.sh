#!/usr/bin/env bash
# Builds the benchmarks in Release in build/bench and runs them; arguments go
# to Google Benchmark (e.g. --benchmark_repetitions=5). Not part of the tests:
# figures from a busy machine mean little.
#   scripts/bench.sh [ARGS]           the protocol functions
#   scripts/bench.sh tick [REPEATS]   the window's longest tick under a burst
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOVD_BENCH=ON -DOVD_BUILD_TESTS=OFF >/dev/null
if [ "${1:-}" = tick ]; then
    shift
    cmake --build "$dir" --target bench_tick -j"$(nproc)"
    QT_QPA_PLATFORM=offscreen "$dir/bench/app/bench_tick" "$@"
    exit
fi
cmake --build "$dir" --target bench_protocol -j"$(nproc)"
"$dir/bench/protocol/bench_protocol" "$@"
