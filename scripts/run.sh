#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
# Arguments are passed on to the program (Qt's own options, such as -platform).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DOVD_BUILD_TESTS=OFF
cmake --build build/release -j"$(nproc)"

program=build/release/app/orvikdemo

# True when the display that Qt would pick can be reached: Qt aborts when it
# cannot open it, so a stale DISPLAY (an ended ssh session, a stopped Xvfb)
# is treated as none.
display_reachable() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        local socket="${WAYLAND_DISPLAY}"
        [[ "$socket" == /* ]] || socket="${XDG_RUNTIME_DIR:-/nonexistent}/${socket}"
        [ -S "$socket" ] && return 0
    fi
    [ -n "${DISPLAY:-}" ] || return 1
    local host="${DISPLAY%%:*}" number="${DISPLAY#*:}"
    number="${number%%.*}"
    [[ "$number" =~ ^[0-9]+$ ]] || return 1
    if [ -z "$host" ] || [ "$host" = unix ]; then
        [ -S "/tmp/.X11-unix/X${number}" ]
    else
        timeout 3 bash -c "exec 3<>/dev/tcp/${host}/$((6000 + number))" 2>/dev/null
    fi
}

if [ -z "${QT_QPA_PLATFORM:-}" ] && ! display_reachable; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "The display '${WAYLAND_DISPLAY:-${DISPLAY}}' cannot be opened:" \
             "running on Qt's offscreen platform (no window is shown; stop with Ctrl+C)."
    else
        echo "No display found: running on Qt's offscreen platform (no window is shown; stop with Ctrl+C)."
    fi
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
