#!/usr/bin/env bash
# Builds the Debian binary package morvane-resolver_VERSION_amd64.deb from a Release
# tree in build-package/ (or $MORVANE_PACKAGE_BUILD_DIR), without the tests, and prints
# the package's path as its last line.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORVANE_PACKAGE_BUILD_DIR:-$here/build-package}

# Debian's hardening flags (stack protector, fortified functions, read-only relocations
# bound at start), read by CMake when it first configures the tree.
"$here/scripts/install-packages.sh" dpkg-dev
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

MORVANE_BUILD_DIR=$build \
    MORVANE_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR=OFF ${MORVANE_CMAKE_ARGS:-}" \
    "$here/scripts/setup.sh" package

rm -f "$build"/morvane-resolver_*.deb
(cd "$build" && cpack -G DEB) >&2
deb=$(ls "$build"/morvane-resolver_*.deb)
echo "$deb"
