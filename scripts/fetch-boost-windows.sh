#!/usr/bin/env bash
# Puts Boost 1.81's headers (Boost.Regex is header-only from 1.76 on) under
# <build-dir>/boost without installing the package: libboost1.81-dev conflicts with the
# 1.74 headers the Linux build uses. Prints the folder to give CMake as BOOST_ROOT.
#
#   scripts/fetch-boost-windows.sh [build-dir]     (build-win when not given)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$here/build-win}
target=$build_dir/boost
root=$target/usr

if [[ -f $root/include/boost/version.hpp ]] &&
    grep -q 'BOOST_LIB_VERSION "1_81"' "$root/include/boost/version.hpp"; then
    echo "$root"
    exit 0
fi

mkdir -p "$build_dir"
download=$(mktemp -d "$build_dir/boost-download.XXXXXX")
trap 'rm -rf "$download"' EXIT
# apt-get download writes into the working directory; it needs no root.
(cd "$download" && apt-get download libboost1.81-dev >&2)
deb=$(find "$download" -maxdepth 1 -name 'libboost1.81-dev_*.deb' | head -n 1)
if [[ -z $deb ]]; then
    echo "fetch-boost-windows: libboost1.81-dev could not be downloaded" >&2
    exit 1
fi
rm -rf "$target"
mkdir -p "$target"
dpkg -x "$deb" "$target"
if [[ ! -f $root/include/boost/regex.hpp ]]; then
    echo "fetch-boost-windows: the package held no boost/regex.hpp" >&2
    exit 1
fi
echo "$root"
