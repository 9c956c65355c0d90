#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 into build-win/ (or the folder given),
# warnings as errors, for the windows-labelled checks that run it under Wine. The packages
# it needs are installed by scripts/setup.sh (test) or scripts/package-windows.sh.
#
#   scripts/build-windows.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-win}

boost_root=$("$here/scripts/fetch-boost-windows.sh" "$build")
cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DBOOST_ROOT="$boost_root" \
    -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvane-resolver
