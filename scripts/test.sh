#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite three times:
# a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and a
# ThreadSanitizer build of the tests that run threads (label "threads").
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs="$(nproc)"

# run_suite <build dir> <sanitizer> <cmake options> [ctest options...]
run_suite() {
    local dir="$1" sanitize="$2" options="$3"
    shift 3
    echo "=== $(date +%T) ${dir}: build"
    # shellcheck disable=SC2086
    cmake -S . -B "build/${dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVD_SANITIZE="${sanitize}" ${options} >/dev/null
    cmake --build "build/${dir}" -j"${jobs}"
    echo "=== $(date +%T) ${dir}: test"
    ctest --test-dir "build/${dir}" --output-on-failure -j"${jobs}" "$@"
}

run_suite normal "" ""
run_suite asan address ""
# The window's tests run no threads of their own beyond the server's.
run_suite tsan thread "-DOVD_BUILD_APP=OFF" -L threads
# Every fuzz target over the committed seeds and a fixed number of new
# inputs: a protocol change that crashes on them fails the run.
scripts/fuzz.sh --runs 400000
echo "=== $(date +%T) all test runs passed"
