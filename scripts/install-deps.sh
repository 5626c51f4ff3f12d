#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# only those that are missing. Run as root, or as a user who may use sudo.
set -euo pipefail

packages=(
    ca-certificates
    g++
    make
    cmake
    pkg-config
    git
    qtbase5-dev
    qtbase5-dev-tools
    libqt5network5
    fontconfig
    fonts-liberation2
    help2man
    gzip
    man-db
    desktop-file-utils
    appstream
    dpkg-dev
    file
    lintian
    debootstrap
    # systemd-analyze checks the service unit.
    systemd
    # sd_notify() for the service's Type=notify.
    libsystemd-dev
    # The Wireshark test runs tshark with the Lua dissector.
    tshark
    # scripts/fuzz.sh: libFuzzer and the sanitizers of clang.
    clang-14
    libclang-rt-14-dev
    # The docs check of the test command, the load benchmark and the fuzz seeds.
    python3
    # Publishing events over MQTT: the client library, and the broker, its
    # clients and openssl (a test CA) for the tests.
    libmosquitto-dev
    mosquitto
    mosquitto-clients
    openssl
    # scripts/bench.sh: Google Benchmark.
    libbenchmark-dev
    # The event history: Qt's SQLite and PostgreSQL drivers, a PostgreSQL 15
    # that the tests start themselves, and Python to read exports back.
    libqt5sql5-sqlite
    libqt5sql5-psql
    postgresql
    python3
    # The export reads SQLite's rows through the QSQLITE driver's connection
    # (the same system library); bench/history.py compares it with sqlite3.
    libsqlite3-dev
    sqlite3
    # The web interface's HTTP server, and the Prometheus client's parser
    # that its test reads /metrics with.
    libmicrohttpd-dev
    python3-prometheus-client
    # Argon2id for the web interface's password hash.
    libargon2-dev
    # The browser tests of the web pages: a headless Chromium and its driver.
    chromium
    chromium-driver
    python3-selenium
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    # sudo drops the environment; tshark's question about capture rights
    # must not wait for an answer.
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
