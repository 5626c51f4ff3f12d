#!/usr/bin/env bash
# Tries the Windows build under Wine, in a Wine prefix of its own:
#  1. the unit tests of the libraries that need no display, as .exe files;
#  2. orvikdemo-server.exe against the Linux simulator, side by side with the
#     Linux server (tests/windows/wine_check.py);
#  3. orvikdemo.exe on a virtual display, with a screenshot;
#  4. the installer: silent install, an answer, silent uninstall.
#
#   scripts/windows/test.sh [windows build folder]     default: build/windows
#
# Build first with scripts/windows/build.sh. The screenshot goes to
# <build folder>/wine-check/.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/windows/common.sh
. scripts/windows/common.sh

build="${1:-build/windows}"
if [ ! -f "$build/bin/orvikdemo-server.exe" ]; then
    echo "No Windows build in $build: run scripts/windows/build.sh first." >&2
    exit 1
fi
win_need_packages "${winkit_packages[@]}"

started=$SECONDS
step() { printf '=== windows (+%d s)  %s\n' "$((SECONDS - started))" "$*"; }

# The Linux simulator, and the Linux server whose answers are the reference.
build="$(realpath -m "$build")"
peer="$build-linux-peer"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
step "the Linux simulator and server"
cmake -S . -B "$peer" -DOVD_BUILD_APP=OFF -DOVD_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
    "${launcher[@]}" >/dev/null
cmake --build "$peer" --target orvikdemo-scanner orvikdemo-server -j"$(nproc)" >/dev/null

work="$(mktemp -d /tmp/ovd-wine.XXXXXX)"
xvfb_pid=""
mosquitto_pid=""
cleanup() {
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$mosquitto_pid" ] && kill "$mosquitto_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/linux-bin"
ln -s "$peer/tools/scanner/orvikdemo-scanner" "$peer/service/orvikdemo-server" "$work/linux-bin/"
# Never the user's home or ~/.wine; no offer to install Mono or Gecko.
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

step "a fresh Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

step "unit tests under Wine"
# The publisher's test under Wine talks to a Linux Mosquitto started here.
OVD_TEST_MQTT_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export OVD_TEST_MQTT_PORT
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$OVD_TEST_MQTT_PORT" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
mosquitto_pid=$!
python3 - "$OVD_TEST_MQTT_PORT" <<'PY'
import socket, sys, time
for _ in range(300):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()
        break
    except OSError:
        time.sleep(0.1)
PY
ctest --test-dir "$build" --output-on-failure --timeout 600

step "the programs under Wine"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
python3 tests/windows/wine_check.py --windows-bin "$build/bin" --linux-bin "$work/linux-bin" \
    --setup "$(ls "$build"/OrvikDemo-*-setup.exe)" --out "$build/wine-check"
step "passed"
