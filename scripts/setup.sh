#!/usr/bin/env bash
# Installs the Debian 12 packages a purpose needs, then configures the project in build/
# (or in $MORVANE_BUILD_DIR) and builds what that purpose needs.
#
#   scripts/setup.sh [run|test|package]     (test when not given)
#
#   run      the program and the stand-in site: build tools, libraries, CJK fonts
#   test     everything, tests included, and the tools the end-to-end checks drive
#   package  the program, and the tools that build and check the Debian package
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${MORVANE_BUILD_DIR:-$here/build}
purpose=${1:-test}

# Building the program and the stand-in site.
build_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libboost-regex-dev libcurl4-openssl-dev libxcb1-dev
)
# Running the window: CJK glyphs for its texts.
run_packages=(fonts-noto-cjk)
# End-to-end checks: a real X server, a window manager, input, clipboard, screenshots.
test_packages=(doctest-dev # the core's and the handlers' tests
    xvfb xauth openbox xdotool xclip x11-utils imagemagick
    libxfixes-dev at-spi2-core python3-pyatspi # look checks: pointer image, screen reader
    # the desktop matrix: more window managers, X resources, a Wayland compositor with its
    # X server for X programs, the toolkit's Wayland platform; a session bus for xfwm4's settings;
    # a second compositor that gives the keyboard on request, and jq to read its window tree;
    # the toolkit's GTK theme, through which a GTK dark theme reaches the window
    xfwm4 fluxbox x11-xserver-utils weston xwayland qt6-wayland dbus sway jq
    qt6-gtk-platformtheme
    # GNOME and KDE Plasma sessions: their compositors, a style that dark GNOME desktops
    # give the toolkit's programs, and KWin's own title bars
    gnome-shell kwin-wayland adwaita-qt6 kwin-style-breeze
    # the Windows program: its cross compiler, Wine to run it and its tests, the installer's
    # compiler and the archiver, CJK glyphs for Wine's system faces, the locale that gives
    # Wine the Chinese code page
    g++-mingw-w64-x86-64-posix wine wine64 nsis zip fonts-wqy-microhei fonts-wine locales)
# Building the Debian package and checking its files.
package_packages=(dpkg-dev file lintian desktop-file-utils appstream)

case $purpose in
run)
    packages=("${build_packages[@]}" "${run_packages[@]}")
    targets=(--target morvane-resolver morvane-standin-site)
    tests=OFF # the test tree would want the test packages to configure
    ;;
test)
    packages=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}"
        "${package_packages[@]}")
    targets=()
    tests=ON
    ;;
package)
    packages=("${build_packages[@]}" "${package_packages[@]}")
    targets=() # a tree without the tests: all of it goes into the package
    tests=OFF
    ;;
*)
    echo "usage: scripts/setup.sh [run|test|package]" >&2
    exit 2
    ;;
esac

"$here/scripts/install-packages.sh" "${packages[@]}"

cmake -S "$here" -B "$build_dir" -G Ninja -DMORVANE_TESTS=$tests ${MORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
# The windows-labelled checks run the cross-built Windows program under Wine.
if [ "$purpose" = test ]; then
    "$here/scripts/build-windows.sh"
fi
