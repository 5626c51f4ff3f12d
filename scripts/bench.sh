#!/usr/bin/env bash
# Builds the benchmarks in Release in build/bench and runs them; arguments go
# to Google Benchmark (e.g. --benchmark_repetitions=5). Not part of the tests:
# figures from a busy machine mean little.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOVD_BENCH=ON -DOVD_BUILD_TESTS=OFF \
    -DOVD_BUILD_APP=OFF >/dev/null
cmake --build "$dir" --target bench_protocol -j"$(nproc)"
"$dir/bench/protocol/bench_protocol" "$@"
