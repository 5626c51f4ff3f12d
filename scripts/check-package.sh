#!/usr/bin/env bash
# Proves the packages on a fresh system: builds a throw-away Debian 12 root
# with debootstrap (minbase) from this machine's own Debian mirror, installs
# orvikdemo-server alone there with apt (which must pull no GUI library), lets
# the simulator talk to it, checks its systemd unit with systemd-analyze,
# then installs the other .deb files, lets the simulator talk to the window's
# program, purges every package and checks that none of their files is left.
# Run as root; takes minutes.
# Builds the packages with scripts/package.sh when build/package has none.
# Usage: scripts/check-package.sh [--root-from ROOT] [--debs DIR] [port]
#   --root-from ROOT  copy ROOT, a fresh root made before, instead of debootstrap
#   --debs DIR        the packages to check (default build/package)
#   port              the server's port (default 0: any free port)
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/freshroot.sh
. scripts/freshroot.sh

base_root=""
debs_dir=build/package
port=0
while [ $# -gt 0 ]; do
    case "$1" in
        --root-from) base_root="$2"; shift 2 ;;
        --debs) debs_dir="$2"; shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
        *) port="$1"; shift ;;
    esac
done

[ "$(id -u)" -eq 0 ] || { echo "check-package.sh: run as root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || scripts/install-deps.sh

shopt -s nullglob
debs=("$debs_dir"/*.deb)
if [ ${#debs[@]} -eq 0 ] && [ "$debs_dir" = build/package ]; then
    scripts/package.sh
    debs=("$debs_dir"/*.deb)
fi
[ ${#debs[@]} -gt 0 ] || { echo "check-package.sh: no .deb files in $debs_dir" >&2; exit 1; }
packages=()
server_deb=""
history_deb=""
for deb in "${debs[@]}"; do
    packages+=("$(dpkg-deb -f "$deb" Package)")
    [ "${packages[-1]}" = orvikdemo-server ] && server_deb="$deb"
    [ "${packages[-1]}" = orvikdemo-history ] && history_deb="$deb"
done
[ -n "$server_deb" ] || { echo "check-package.sh: no orvikdemo-server package in $debs_dir" >&2; exit 1; }
[ -n "$history_deb" ] || { echo "check-package.sh: no orvikdemo-history package in $debs_dir" >&2; exit 1; }
# Packages that only a desktop needs: none may come with the server.
gui_packages='^(libqt5gui5|libqt5widgets5|libqt5xcbqpa5|libx11-6|libxcb1|libgl1|libegl1|libwayland-client0|libfontconfig1|libfreetype6)$'

root="$(mktemp -d /var/tmp/ovd-check-root.XXXXXX)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    freshroot_remove "$root"
}
trap cleanup EXIT

step() { printf '=== %s  %s\n' "$(date +%T)" "$*"; }
root_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
in_root() { chroot "$root" "${root_env[@]}" "$@"; }
fail() { echo "check-package.sh: FAILED: $*" >&2; exit 1; }
# The port that a program started in the background says it listens on
# (its stderr in $1, its PID in $2); empty when it ends or 30 s pass first.
listening_port() {
    local found=""
    for _ in $(seq 1 300); do
        found="$(sed -n 's/^Listening on [^ ]*:\([0-9]\{1,5\}\)$/\1/p' "$1")"
        [ -n "$found" ] && break
        kill -0 "$2" 2>/dev/null || break
        sleep 0.1
    done
    echo "$found"
}

started=$SECONDS
if [ -n "$base_root" ]; then
    step "a copy of the fresh root $base_root"
    rmdir "$root"
    freshroot_copy "$base_root" "$root"
else
    step "a fresh $freshroot_suite root"
    freshroot_create "$root" || fail "debootstrap"
fi
mount -t proc proc "$root/proc"

mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
in_root apt-get update -q
installed_gui() {
    # shellcheck disable=SC2016 # dpkg-query's own field syntax
    in_root dpkg-query -W -f='${Package} ${Status}\n' | awk '$4 == "installed" { print $1 }' \
        | sed 's/:.*//' | grep -E "$gui_packages" || true
}

step "apt install ${server_deb##*/} alone (with the history tool it depends on)"
in_root apt-get install -y -q --no-install-recommends "/tmp/debs/${server_deb##*/}" \
    "/tmp/debs/${history_deb##*/}" | tail -n 5
gui="$(installed_gui)"
[ -z "$gui" ] || fail "orvikdemo-server pulled GUI libraries: ${gui//$'\n'/ }"
echo "no GUI library installed"
scanner_debs=("$root"/tmp/debs/orvikdemo-scanner_*.deb)
[ ${#scanner_debs[@]} -eq 1 ] || fail "no orvikdemo-scanner package to talk to the server"
in_root apt-get install -y -q --no-install-recommends "/tmp/debs/${scanner_debs[0]##*/}" | tail -n 2
gui="$(installed_gui)"
[ -z "$gui" ] || fail "orvikdemo-scanner pulled GUI libraries: ${gui//$'\n'/ }"

step "orvikdemo-server answers orvikdemo-scanner"
mkdir -p "$root/tmp/service"
chroot "$root" "${root_env[@]}" orvikdemo-server --config-dir /tmp/service --address 127.0.0.1 \
    --port "$port" --json >"$root/tmp/service.out" 2>"$root/tmp/service.err" &
server_pid=$!
service_port="$(listening_port "$root/tmp/service.err" "$server_pid")"
[ -n "$service_port" ] || { cat "$root/tmp/service.err" >&2; fail "orvikdemo-server did not listen"; }
set +e
in_root orvikdemo-scanner --port "$service_port" --barcode 123456
scanner_rc=$?
kill -TERM "$server_pid"
wait "$server_pid"
server_rc=$?
set -e
server_pid=""
[ "$scanner_rc" -eq 0 ] || fail "orvikdemo-scanner exit code $scanner_rc against orvikdemo-server"
[ "$server_rc" -eq 0 ] || { cat "$root/tmp/service.err" >&2; fail "orvikdemo-server exit code $server_rc after SIGTERM"; }
grep -q '"uid":"123456".*"answer_sent":true' "$root/tmp/service.out" \
    || { cat "$root/tmp/service.out" >&2; fail "orvikdemo-server printed no event line"; }
echo "event: $(cat "$root/tmp/service.out")"
echo "scanner exit 0, server exit 0 after SIGTERM"
history="$(in_root orvikdemo-history export --config-dir /tmp/service --format jsonl)" \
    || fail "orvikdemo-history cannot read the server's history"
grep -q '"uid":"123456".*"answer_sent":true' <<<"$history" \
    || fail "the server's history lacks the event: $history"
echo "history: $history"

step "systemd-analyze on the installed unit"
in_root apt-get install -y -q --no-install-recommends systemd man-db | tail -n 2
unit=/lib/systemd/system/orvikdemo-server.service
verify="$(in_root systemd-analyze verify "$unit" 2>&1)" || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "systemd-analyze verify $unit: clean"
exposure="$(in_root systemd-analyze security --offline=true --no-pager "$unit" \
    | sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p')"
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' || fail "exposure $exposure is above 3.0"
echo "exposure level $exposure (at most 3.0)"

step "apt install ${debs[*]##*/}"
inside=()
for deb in "${debs[@]}"; do
    inside+=("/tmp/debs/${deb##*/}")
done
in_root apt-get install -y -q --no-install-recommends "${inside[@]}" \
    | tail -n 5
for p in "${packages[@]}"; do
    # shellcheck disable=SC2016 # dpkg-query's own field syntax
    in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' "$p"
done

step "orvikdemo answers orvikdemo-scanner"
mkdir -p "$root/tmp/home"
# chroot and env exec the program, so this PID is the server's own.
chroot "$root" "${root_env[@]}" HOME=/tmp/home orvikdemo -platform offscreen --port "$port" \
    >"$root/tmp/server.out" 2>"$root/tmp/server.err" &
server_pid=$!
port="$(listening_port "$root/tmp/server.err" "$server_pid")"
[ -n "$port" ] || { cat "$root/tmp/server.err" >&2; fail "the server did not listen"; }
echo "server: $(grep '^Listening on' "$root/tmp/server.err")"
set +e
in_root orvikdemo-scanner --port "$port" --barcode 123456
scanner_rc=$?
set -e
kill -TERM "$server_pid"
set +e
wait "$server_pid"
server_rc=$?
set -e
server_pid=""
[ "$scanner_rc" -eq 0 ] || fail "orvikdemo-scanner exit code $scanner_rc"
[ "$server_rc" -eq 0 ] || { cat "$root/tmp/server.err" >&2; fail "orvikdemo exit code $server_rc after SIGTERM"; }
echo "scanner exit 0, server exit 0 after SIGTERM"

step "apt purge ${packages[*]}"
in_root dpkg -L "${packages[@]}" | sort -u >"$root/tmp/owned"
: >"$root/tmp/directories"
while IFS= read -r path; do
    [ -d "$root$path" ] && [ ! -L "$root$path" ] && echo "$path" >>"$root/tmp/directories"
done <"$root/tmp/owned"
in_root apt-get purge -y -q "${packages[@]}" | tail -n 2
left=()
while IFS= read -r path; do
    if grep -qxF "$path" "$root/tmp/directories"; then
        # A folder may stay while it holds other files or another package owns it.
        if [ -d "$root$path" ] && [ -z "$(ls -A "$root$path")" ] \
           && ! in_root dpkg-query -S "$path" >/dev/null 2>&1; then
            left+=("$path/")
        fi
    elif [ -L "$root$path" ] && [ -d "$root$path" ] \
         && in_root dpkg-query -S "$path" >/dev/null 2>&1; then
        # /lib of the unit's folder is the merged /usr's link, which other
        # packages list as well.
        :
    elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
        left+=("$path")
    fi
done <"$root/tmp/owned"
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
echo "$(wc -l <"$root/tmp/owned") paths of ${packages[*]}: none left behind"

step "passed in $((SECONDS - started)) s"
