#!/usr/bin/env bash
# Proves the packages on a fresh system: builds a throw-away Debian 12 root
# with debootstrap (minbase) from this machine's own Debian mirror, installs
# the .deb files there with apt, which pulls the runtime libraries, lets a
# simulated scanner talk to the installed server, then purges both packages
# and checks that none of their files is left. Run as root; takes minutes.
# Builds the packages with scripts/package.sh when build/package has none.
# Usage: scripts/check-package.sh [port]   (default 0: any free port)
set -euo pipefail
cd "$(dirname "$0")/.."

suite=bookworm
[ "$(id -u)" -eq 0 ] || { echo "check-package.sh: run as root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || scripts/install-deps.sh

shopt -s nullglob
debs=(build/package/*.deb)
if [ ${#debs[@]} -eq 0 ]; then
    scripts/package.sh
    debs=(build/package/*.deb)
fi
packages=()
for deb in "${debs[@]}"; do
    packages+=("$(dpkg-deb -f "$deb" Package)")
done

# The first URI of this machine's apt sources that serves the suite itself
# (not -updates or -security): deb822 stanzas first, then one-line entries.
mirror_from_sources() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        awk -v suite="$suite" '
            function flush() {
                if (uris != "" && (" " suites " ") ~ (" " suite " ") && types ~ /(^| )deb( |$)/) {
                    split(uris, u, " "); print u[1]; found = 1; exit
                }
                uris = suites = types = ""
            }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { $1 = ""; types = $0 }
            tolower($1) == "uris:" { $1 = ""; uris = $0; sub(/^ +/, "", uris) }
            tolower($1) == "suites:" { $1 = ""; suites = $0 }
            END { if (!found) flush() }
        ' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" '
            $1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) { print $i; exit }
            }
        ' "$file"
    done
}
mirror="$(mirror_from_sources | head -n 1)"
if [ -z "$mirror" ]; then
    echo "check-package.sh: no '$suite' source in /etc/apt/sources.list(.d)" >&2
    exit 1
fi

# apt in the new root gets the same acquire settings as apt here, such as a
# proxy or accepting a snapshot mirror's expired Release files. The root is
# thrown away, so apt need not drop to its sandbox user nor log through a pty.
apt_options=(-o APT::Sandbox::User=root -o Dpkg::Use-Pty=0)
while IFS= read -r line; do
    apt_options+=(-o "$line")
done < <(apt-config dump | sed -n \
    -e 's/^\(Acquire::Check-Valid-Until\) "\(.*\)";$/\1=\2/p' \
    -e 's/^\(Acquire::Check-Date\) "\(.*\)";$/\1=\2/p' \
    -e 's/^\(Acquire::https\{0,1\}::Proxy\) "\(.*\)";$/\1=\2/p')

root="$(mktemp -d /var/tmp/ovd-check-root.XXXXXX)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

step() { printf '=== %s  %s\n' "$(date +%T)" "$*"; }
root_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
in_root() { chroot "$root" "${root_env[@]}" "$@"; }
fail() { echo "check-package.sh: FAILED: $*" >&2; exit 1; }

started=$SECONDS
step "debootstrap --variant=minbase $suite from $mirror"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 \
    || { tail -n 30 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; fail "debootstrap"; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"

step "apt install ${debs[*]##*/}"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
in_root apt-get "${apt_options[@]}" update -q
inside=()
for deb in "${debs[@]}"; do
    inside+=("/tmp/debs/${deb##*/}")
done
in_root apt-get "${apt_options[@]}" install -y -q --no-install-recommends "${inside[@]}" \
    | tail -n 5
for p in "${packages[@]}"; do
    # shellcheck disable=SC2016 # dpkg-query's own field syntax
    in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' "$p"
done

step "orvikdemo answers orvikdemo-scanner"
mkdir -p "$root/tmp/home"
# chroot and env exec the program, so this PID is the server's own.
chroot "$root" "${root_env[@]}" HOME=/tmp/home orvikdemo -platform offscreen --port "${1:-0}" \
    >"$root/tmp/server.out" 2>"$root/tmp/server.err" &
server_pid=$!
port=""
for _ in $(seq 1 300); do
    port="$(sed -n 's/^Listening on [^ ]*:\([0-9]\{1,5\}\)$/\1/p' "$root/tmp/server.err")"
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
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
in_root apt-get "${apt_options[@]}" purge -y -q "${packages[@]}" | tail -n 2
left=()
while IFS= read -r path; do
    if grep -qxF "$path" "$root/tmp/directories"; then
        # A folder may stay while it holds other files or another package owns it.
        if [ -d "$root$path" ] && [ -z "$(ls -A "$root$path")" ] \
           && ! in_root dpkg-query -S "$path" >/dev/null 2>&1; then
            left+=("$path/")
        fi
    elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
        left+=("$path")
    fi
done <"$root/tmp/owned"
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
echo "$(wc -l <"$root/tmp/owned") paths of ${packages[*]}: none left behind"

step "passed in $((SECONDS - started)) s"
