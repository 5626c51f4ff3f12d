#!/usr/bin/env bash
# Builds the Windows kit: static Qt 5.15 (qtbase), SQLite, OpenSSL and
# libmosquitto, libmicrohttpd and libsodium for x86_64 Windows, cross-compiled with MinGW-w64 from
# Debian's own source packages, with Debian's patches applied.
#
# The kit goes into a cache folder outside the checkout,
#   ${ORVIKDEMO_WINKIT_ROOT:-/var/cache/orvikdemo}/winkit-<key>
# where the key changes with the source versions, the cross compiler and this
# script. It is built once (about an hour and a half on 2 cores, see
# docs/windows.md) and then used by scripts/windows/build.sh and .ci/run.
#
#   scripts/windows/kit.sh          build the kit unless it is there; print its folder
#   scripts/windows/kit.sh --find   print the folder of a finished kit, or fail
#
# The source packages come through a private apt configuration (a deb-src
# entry for the archive this machine already uses); the system's own apt
# sources are left as they are. Needs root, or sudo, for the packages and
# the cache folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=scripts/windows/common.sh
. "$here/common.sh"

if [ "${1:-}" = "--find" ]; then
    winkit_find
    exit
fi
if [ $# -gt 0 ]; then
    echo "usage: $0 [--find]" >&2
    exit 2
fi

if existing="$(winkit_find)"; then
    echo "$existing"
    exit 0
fi

win_need_packages "${winkit_packages[@]}"

jobs="$(nproc)"
mkdir -p "$winkit_root"
started=$SECONDS
say() { printf '=== kit (+%d s)  %s\n' "$((SECONDS - started))" "$*" >&2; }

# --- Source packages through a private apt configuration -----------------
apt_dir="$(mktemp -d "$winkit_root/apt.XXXXXX")"
trap 'rm -rf "$apt_dir"' EXIT
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

# One deb-src entry for every binary entry this machine already has.
python3 - "$apt_dir/parts/sources.sources" <<'PY'
import glob, re, sys
entries = []
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    for block in re.split(r'\n\s*\n', open(path).read()):
        fields = {}
        for line in block.splitlines():
            if line.startswith('#') or ':' not in line:
                continue
            k, v = line.split(':', 1)
            fields[k.strip()] = v.strip()
        if 'deb' in fields.get('Types', '').split() and 'URIs' in fields:
            entries.append(fields)
try:
    for line in open('/etc/apt/sources.list'):
        m = re.match(r'\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)', line)
        if m:
            e = {'URIs': m.group(2), 'Suites': m.group(3), 'Components': m.group(4).split('#')[0].strip()}
            opts = m.group(1) or ''
            s = re.search(r'signed-by=(\S+?)\]?(\s|$)', opts)
            if s:
                e['Signed-By'] = s.group(1).rstrip(']')
            entries.append(e)
except FileNotFoundError:
    pass
if not entries:
    sys.exit('no binary apt source found to mirror as deb-src')
with open(sys.argv[1], 'w') as out:
    for e in entries:
        out.write('Types: deb-src\n')
        for k in ('URIs', 'Suites', 'Components', 'Signed-By'):
            if k in e:
                out.write('%s: %s\n' % (k, e[k]))
        out.write('\n')
PY

apt_opts=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root")
say "source package lists"
apt-get "${apt_opts[@]}" update -q >/dev/null

# Downloads the newest version of a source package that the mirror really
# serves (a security update can be listed before its files arrive).
# Prints the version.
fetch_source() {
    local pkg="$1" dest="$apt_dir/dl/$1" v
    mkdir -p "$dest"
    for v in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" \
               | sed -n "/^Package: $pkg\$/,/^\$/s/^Version: //p" | sort -V -r -u); do
        rm -f "$dest"/*
        if (cd "$dest" && apt-get "${apt_opts[@]}" source -q --download-only "$pkg=$v" >/dev/null 2>&1); then
            printf '%s\n' "$v"
            return 0
        fi
        echo "  $pkg $v is listed but not served; trying an older version" >&2
    done
    echo "kit: no version of the source package $pkg could be downloaded" >&2
    return 1
}

say "downloading the source packages"
declare -A version
for pkg in qtbase-opensource-src sqlite3 openssl mosquitto libmicrohttpd libsodium; do
    version[$pkg]="$(fetch_source "$pkg")"
    say "  $pkg ${version[$pkg]}"
done

cross_version="$(x86_64-w64-mingw32-g++-posix -dumpversion)"
key_text="script=$(winkit_script_hash)
qtbase=${version[qtbase-opensource-src]}
sqlite3=${version[sqlite3]}
openssl=${version[openssl]}
mosquitto=${version[mosquitto]}
libmicrohttpd=${version[libmicrohttpd]}
libsodium=${version[libsodium]}
mingw-g++=$cross_version"
key="$(printf '%s\n' "$key_text" | sha256sum | cut -c1-12)"
kit="$winkit_root/winkit-$key"
work="$kit.work"

if [ -f "$kit/kit.stamp" ]; then
    echo "$kit"
    exit 0
fi
# A kit that stopped half way is built again from the start.
rm -rf "$kit" "$work"
mkdir -p "$kit" "$work/src"
say "building into $kit"

# The compilers with POSIX threads under the names Qt's mkspec and OpenSSL's
# Configure look for.
mkdir -p "$work/bin"
for tool in gcc g++ c++ cpp; do
    ln -s "/usr/bin/$win_cross-$tool-posix" "$work/bin/$win_cross-$tool"
done
export PATH="$work/bin:$PATH"

extract() {
    local pkg="$1"
    dpkg-source -q -x --no-check "$apt_dir/dl/$pkg"/*.dsc "$work/src/$pkg" >/dev/null
}

# --- SQLite: the amalgamation made on this machine, compiled for Windows ---
say "SQLite"
extract sqlite3
(
    cd "$work/src/sqlite3"
    mkdir -p native && cd native
    ../configure --disable-tcl >/dev/null
    make -s sqlite3.c >/dev/null
    # The options Debian's own build uses for what Qt's driver and the
    # history need: column metadata, unlock notification, secure delete.
    "$win_cross-gcc" -O2 -c sqlite3.c -o sqlite3.o \
        -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA=1 \
        -DSQLITE_ENABLE_UNLOCK_NOTIFY=1 -DSQLITE_SECURE_DELETE=1 \
        -DSQLITE_ENABLE_DBSTAT_VTAB=1 -DSQLITE_ENABLE_JSON1=1
    mkdir -p "$kit/lib" "$kit/include"
    "$win_cross-ar" rcs "$kit/lib/libsqlite3.a" sqlite3.o
    cp sqlite3.h sqlite3ext.h "$kit/include/"
)
t_sqlite=$SECONDS

# --- OpenSSL: static libraries only ----------------------------------------
say "OpenSSL"
extract openssl
(
    cd "$work/src/openssl"
    ./Configure mingw64 no-shared no-tests \
        --cross-compile-prefix="$win_cross-" --prefix="$kit" --libdir=lib >/dev/null
    make -s -j"$jobs" build_libs >/dev/null
    make -s install_dev >/dev/null
)
t_openssl=$SECONDS

# --- libmosquitto: the static client library with TLS ---------------------
say "libmosquitto"
extract mosquitto
cat > "$work/mingw.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER /usr/bin/$win_cross-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/$win_cross-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/$win_cross-windres)
set(CMAKE_FIND_ROOT_PATH $kit)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
(
    cd "$work/src/mosquitto"
    cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DWITH_STATIC_LIBRARIES=ON -DWITH_TLS=ON -DWITH_TLS_PSK=ON -DWITH_THREADING=OFF \
        -DWITH_CJSON=OFF -DWITH_SRV=OFF -DWITH_CLIENTS=OFF -DWITH_BROKER=OFF \
        -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DDOCUMENTATION=OFF \
        -DOPENSSL_ROOT_DIR="$kit" -DOPENSSL_USE_STATIC_LIBS=ON >/dev/null
    cmake --build build --target libmosquitto_static -j"$jobs" >/dev/null
    cp build/lib/libmosquitto_static.a "$kit/lib/libmosquitto.a"
    cp include/mosquitto.h include/mqtt_protocol.h "$kit/include/"
)
t_mosquitto=$SECONDS

# --- libmicrohttpd and libsodium: the web interface's HTTP server and its
# password hash (Argon2id). No HTTPS in this build (it would need GnuTLS): the Windows programs
# refuse Web/CertFile with a clear line.
say "libmicrohttpd"
extract libmicrohttpd
(
    cd "$work/src/libmicrohttpd"
    ./configure --host="$win_cross" --prefix="$kit" --enable-static --disable-shared \
        --disable-https --without-gnutls --disable-doc --disable-examples \
        --disable-curl --disable-nls >"$work/mhd-configure.log" 2>&1 \
        || { tail -40 "$work/mhd-configure.log" >&2; exit 1; }
    make -s -j"$jobs" >"$work/mhd-make.log" 2>&1 \
        || { tail -40 "$work/mhd-make.log" >&2; exit 1; }
    make -s install >/dev/null
)
say "libsodium"
extract libsodium
(
    cd "$work/src/libsodium"
    [ -x configure ] || autoreconf -fi >"$work/sodium-autoreconf.log" 2>&1 \
        || { tail -40 "$work/sodium-autoreconf.log" >&2; exit 1; }
    ./configure --host="$win_cross" --prefix="$kit" --enable-static --disable-shared \
        >"$work/sodium-configure.log" 2>&1 || { tail -40 "$work/sodium-configure.log" >&2; exit 1; }
    make -s -j"$jobs" >"$work/sodium-make.log" 2>&1 || { tail -40 "$work/sodium-make.log" >&2; exit 1; }
    make -s install >/dev/null
)
t_web=$SECONDS

# --- Qt 5.15 qtbase, static ---------------------------------------------------
say "Qt (qtbase; this is the long step)"
extract qtbase-opensource-src
(
    mkdir -p "$work/qt-build" && cd "$work/qt-build"
    # -no-feature-tabletevent: Debian's source has no wintab.h.
    # -system-sqlite: Debian's source has no bundled SQLite; the one above.
    "$work/src/qtbase-opensource-src/configure" \
        -xplatform win32-g++ -device-option CROSS_COMPILE="$win_cross-" \
        -prefix "$kit/qt" -release -static -static-runtime \
        -opensource -confirm-license -nomake examples -nomake tests \
        -no-opengl -no-dbus -no-icu -no-feature-tabletevent \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz \
        -sql-sqlite -system-sqlite -no-sql-odbc -no-sql-mysql -no-sql-psql \
        -openssl-linked -I "$kit/include" -L "$kit/lib" \
        OPENSSL_LIBS="-lssl -lcrypto -lcrypt32 -lws2_32 -lgdi32 -luser32 -ladvapi32" \
        SQLITE_LIBS="-lsqlite3" > "$work/qt-configure.log" 2>&1 \
        || { tail -40 "$work/qt-configure.log" >&2; exit 1; }
    make -s -j"$jobs" > "$work/qt-make.log" 2>&1 || { tail -40 "$work/qt-make.log" >&2; exit 1; }
    make -s install > "$work/qt-install.log" 2>&1 || { tail -40 "$work/qt-install.log" >&2; exit 1; }
)
t_qt=$SECONDS

# The licences of what the programs link, for the installer.
mkdir -p "$kit/licenses"
for pkg in qtbase-opensource-src sqlite3 openssl mosquitto libmicrohttpd libsodium; do
    cp "$work/src/$pkg/debian/copyright" "$kit/licenses/$pkg.copyright"
done

{
    printf '%s\n' "$key_text"
    echo "seconds-sqlite=$((t_sqlite - started))"
    echo "seconds-openssl=$((t_openssl - t_sqlite))"
    echo "seconds-mosquitto=$((t_mosquitto - t_openssl))"
    echo "seconds-web=$((t_web - t_mosquitto))"
    echo "seconds-qt=$((t_qt - t_web))"
    echo "seconds-total=$((SECONDS - started))"
    echo "cores=$jobs"
} > "$kit/kit.stamp.tmp"
mv "$kit/kit.stamp.tmp" "$kit/kit.stamp"
rm -rf "$work"
say "kit ready"
echo "$kit"
