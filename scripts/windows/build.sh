#!/usr/bin/env bash
# Builds the Windows programs, their tests and the installer against the
# Windows kit (scripts/windows/kit.sh):
#
#   scripts/windows/build.sh [build folder]      default: build/windows
#
# The programs land in <build folder>/bin as statically linked .exe files
# that need nothing beside them; the installer is
# <build folder>/OrvikDemo-<version>-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/windows/common.sh
. scripts/windows/common.sh

build="${1:-build/windows}"
if ! kit="$(winkit_find)"; then
    echo "The Windows kit is not built: run scripts/windows/kit.sh once (about 45 minutes on 2 cores)." >&2
    exit 1
fi
win_need_packages "${winkit_packages[@]}"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Paths below the checkout count as relative: a fresh clone elsewhere
    # (as in CI) finds what an earlier build compiled.
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
# OVD_WEB is named: a build folder from before the kit had the web
# libraries keeps OFF in its cache otherwise.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/mingw-toolchain.cmake" \
    -DOVD_WINKIT="$kit" -DCMAKE_BUILD_TYPE=Release -DOVD_WEB=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cmake --build "$build" --target installer
