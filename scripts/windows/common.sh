# Shared by the Windows scripts: where the kit lives, which packages the
# cross build and the Wine tests need, and the compilers with POSIX threads
# (std::thread and std::mutex need them; the win32 thread model has neither).
# Sourced, not run.

winkit_root="${ORVIKDEMO_WINKIT_ROOT:-/var/cache/orvikdemo}"
winkit_script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/kit.sh"
win_cross=x86_64-w64-mingw32

winkit_packages=(
    ca-certificates
    # The host's own compilers: SQLite's amalgamation and Qt's host tools
    # (qmake, moc, rcc) are made for this machine.
    gcc
    g++
    g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64
    cmake
    make
    pkg-config
    python3
    perl
    tcl
    dpkg-dev
    xz-utils
    # libsodium's source comes without its configure script.
    autoconf
    automake
    libtool
    # Running and installing under Wine, and reading the resources back; a
    # Linux broker for the publisher's test.
    mosquitto
    wine
    wine64
    nsis
    icoutils
    xvfb
    xauth
    imagemagick
)

# Installs what is missing of the packages named, as install-deps.sh does.
win_need_packages() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The fingerprint of the kit script: a kit built by another version of it is
# not used.
winkit_script_hash() {
    sha256sum "$winkit_script" | cut -c1-16
}

# Prints the folder of a finished kit built by this version of kit.sh, or
# nothing (and fails) when there is none.
winkit_find() {
    local hash stamp found=""
    hash="$(winkit_script_hash)"
    for stamp in "$winkit_root"/winkit-*/kit.stamp; do
        [ -f "$stamp" ] || continue
        if grep -qx "script=$hash" "$stamp"; then
            found="$(dirname "$stamp")"
        fi
    done
    [ -n "$found" ] || return 1
    printf '%s\n' "$found"
}
