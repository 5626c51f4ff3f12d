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
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    # Outside a desktop session (a root shell, ssh): give Qt the private
    # runtime directory it would otherwise pick itself, with a warning.
    XDG_RUNTIME_DIR="/tmp/runtime-$(id -un)"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
fi
exec "$program" "$@"
