#!/usr/bin/env bash
# The core's and the handlers' tests cross-built for Windows with MinGW-w64 and run under
# wine64, each test program with its own loopback servers on 127.0.0.1 (Wine shares the
# host's loopback). Exits non-zero when a test fails, and with 77 (CTest: not run), naming
# the package, on a machine without the cross compiler or wine64.
#
#   tests/windows/core_tests.sh SOURCE-DIR BUILD-DIR
set -euo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

for tool in x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix cmake:cmake \
    ninja:ninja-build; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "SKIP: ${tool%%:*} is not installed (Debian package ${tool#*:})"
        exit 77
    fi
done
if [[ ! -x $wine || ! -x $wineserver ]]; then
    echo "SKIP: wine64 is not installed (Debian package wine64)"
    exit 77
fi

mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
boost_root=$("$source_dir/scripts/fetch-boost-windows.sh" "$build_dir")

# The build folder's own Wine prefix, never ~/.wine; the toolchain file gives the same one
# to the test discovery and to ctest.
export WINEPREFIX=$build_dir/wine-prefix
export WINEDEBUG=-all
# A new prefix is made first (a minute at most); then one wineserver for the whole run:
# each test program starts in a fraction of a second instead of bringing a server up and
# down.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$wine" wineboot --init >/dev/null 2>&1 </dev/null
    "$wineserver" -w
fi
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
# Wine's own services start with the first program and keep whatever output they were
# given open: started here, away from the test discovery's pipes, which would otherwise
# never see their end.
"$wine" wineboot >/dev/null 2>&1 </dev/null

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
    -DBOOST_ROOT="$boost_root" -DMORVANE_WINEPREFIX="$WINEPREFIX" -DMORVANE_TESTS=ON
cmake --build "$build_dir" -j2 --target windows_core_tests
# The tests start with no proxy in the user's Internet Settings. They run one at a time:
# those that set the proxy share the prefix's registry.
"$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings' \
    /v ProxyEnable /t REG_DWORD /d 0 /f >/dev/null
ctest --test-dir "$build_dir" -L windows --output-on-failure --timeout 300
