#!/usr/bin/env bash
# Builds the Debian packages of OrvikDemo (orvikdemo, orvikdemo-server,
# orvikdemo-scanner, orvikdemo-history) into build/package/
# and checks them with lintian, which fails this script on any error tag.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
dir=build/package

# Debian's own compiler and linker flags (hardening included), and the build
# type "None" so that CMake adds no optimisation flags of its own.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None -DOVD_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB)

lintian --display-info --pedantic "$dir"/*.deb
echo "Packages:"
ls -1 "$dir"/*.deb
