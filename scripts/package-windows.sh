#!/usr/bin/env bash
# Builds the Windows program on Debian 12 with MinGW-w64 and packs it: the per-user
# installer morvane-resolver-VERSION-setup.exe and beside it the portable
# morvane-resolver-VERSION-portable.zip, in build-windows-package/ (or
# $MORVANE_WINDOWS_PACKAGE_DIR). Installs the Debian packages it needs first (through
# scripts/install-packages.sh). Prints the installer's path as its last line.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORVANE_WINDOWS_PACKAGE_DIR:-$here/build-windows-package}

# The cross compiler (GCC with POSIX threads, and with it the MinGW-w64 headers,
# libraries and binutils), the installer's compiler, the archiver, the build tools;
# apt-get download (in apt) and dpkg -x fetch Boost's headers.
"$here/scripts/install-packages.sh" g++-mingw-w64-x86-64-posix nsis zip cmake ninja-build \
    apt dpkg

boost_root=$("$here/scripts/fetch-boost-windows.sh" "$build")

# MORVANE_CMAKE_ARGS: more -D arguments, separated by blanks.
read -r -a extra_args <<< "${MORVANE_CMAKE_ARGS:-}"
# Release, with no warning stopping the build: a newer compiler's new warning must not
# stop a user's build.
cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DBOOST_ROOT="$boost_root" \
    -DCMAKE_BUILD_TYPE=Release \
    -DMORVANE_WERROR=OFF \
    -DMORVANE_TESTS=OFF \
    "${extra_args[@]}" >&2
cmake --build "$build" -j "${MORVANE_JOBS:-2}" \
    --target morvane-resolver windows_installer windows_portable_zip >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
installer=$build/morvane-resolver-$version-setup.exe
portable=$build/morvane-resolver-$version-portable.zip
for made in "$installer" "$portable"; do
    if [[ ! -s $made ]]; then
        echo "package-windows: $made was not made" >&2
        exit 1
    fi
done
echo "$portable" >&2
echo "$installer"
