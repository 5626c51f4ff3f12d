# Functions for a throw-away minimal Debian 12 root, sourced by the scripts
# that prove something on a fresh system (scripts/check-package.sh, .ci/run).
# Needs root (debootstrap, chroot, mount).
#
#   freshroot_create DIR     debootstrap --variant=minbase into DIR, from
#                            this machine's own Debian mirror and with its
#                            apt acquire settings
#   freshroot_copy FROM DIR  a copy of a root made by freshroot_create, so
#                            that one debootstrap serves several steps
#   freshroot_mount DIR      /proc, /sys and /dev for programs run inside
#   freshroot_run DIR CMD..  runs CMD inside with a clean environment
#   freshroot_remove DIR     unmounts and deletes DIR

freshroot_suite=bookworm

# The first URI of this machine's apt sources that serves the suite itself
# (not -updates or -security): deb822 stanzas first, then one-line entries.
freshroot_mirror_from_sources() {
    local file suite="$freshroot_suite"
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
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

# apt in the new root gets the same acquire settings as apt here, such as a
# proxy or accepting a snapshot mirror's expired Release files. The root is
# thrown away, so apt need not drop to its sandbox user nor log through a pty.
freshroot_apt_config() {
    echo 'APT::Sandbox::User "root";'
    echo 'Dpkg::Use-Pty "0";'
    apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' || true
}

freshroot_create() {
    local root="$1" mirror log
    command -v debootstrap >/dev/null || {
        echo "freshroot: debootstrap is missing (apt-get install debootstrap)" >&2
        return 1
    }
    mirror="$(freshroot_mirror_from_sources | head -n 1)"
    if [ -z "$mirror" ]; then
        echo "freshroot: no '$freshroot_suite' source in /etc/apt/sources.list(.d)" >&2
        return 1
    fi
    log="$(mktemp /var/tmp/ovd-debootstrap.XXXXXX.log)"
    echo "debootstrap --variant=minbase $freshroot_suite $root $mirror"
    if ! debootstrap --variant=minbase "$freshroot_suite" "$root" "$mirror" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        rm -f "$log"
        echo "freshroot: debootstrap failed" >&2
        return 1
    fi
    rm -f "$log"
    freshroot_apt_config >"$root/etc/apt/apt.conf.d/90freshroot"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # Packages with a daemon (the database and the broker that the tests
    # start themselves) must not start it in the root: it would outlive the
    # run and keep the root's mounts busy. Debian's standard way for a chroot.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
}

freshroot_copy() {
    cp -a "$1" "$2"
}

freshroot_mount() {
    local root="$1"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
}

freshroot_umount() {
    local root point
    root="$(realpath "$1")"
    # Every mount below the root, deepest first: dev, sys and proc, and
    # whatever a test that mounts (as root may) left behind when it died.
    while IFS= read -r point; do
        umount "$point" 2>/dev/null || umount -l "$point"
    done < <(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r)
}

freshroot_run() {
    local root="$1"
    shift
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
        DEBIAN_FRONTEND=noninteractive "$@"
}

freshroot_remove() {
    local root="$1"
    [ -d "$root" ] || return 0
    freshroot_umount "$root"
    # Never follow a mount that is still there into the real system.
    rm -rf --one-file-system "$root"
}
