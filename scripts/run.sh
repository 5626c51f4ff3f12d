#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
# Arguments are passed on to the program (Qt's own options, such as -platform).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DOVD_BUILD_TESTS=OFF
cmake --build build/release -j"$(nproc)"

program=build/release/app/orvikdemo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: running on Qt's offscreen platform (no window is shown; stop with Ctrl+C)."
    export QT_QPA_PLATFORM=offscreen
fi
exec "$program" "$@"
