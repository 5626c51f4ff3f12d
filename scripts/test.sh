#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite three times:
# a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and a
# ThreadSanitizer build of the tests that run threads (label "threads").
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs="$(nproc)"

run_suite() {
    local dir="$1"; shift
    local sanitize="$1"; shift
    echo "=== ${dir}: build"
    cmake -S . -B "build/${dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVD_SANITIZE="${sanitize}" >/dev/null
    cmake --build "build/${dir}" -j"${jobs}"
    echo "=== ${dir}: test"
    ctest --test-dir "build/${dir}" --output-on-failure -j"${jobs}" "$@"
}

run_suite normal ""
run_suite asan address
run_suite tsan thread -L threads
echo "=== all test runs passed"
