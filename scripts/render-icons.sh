#!/usr/bin/env bash
# Renders the program's icon from its vector source into the PNG sizes that the window
# and the desktop's icon theme use (needs rsvg-convert, Debian librsvg2-bin), and the
# Windows program's .ico from them (needs ImageMagick). The PNGs and the .ico are kept in
# the repository; run this after changing the SVG.
set -euo pipefail

icons=$(cd "$(dirname "${BASH_SOURCE[0]}")/../ui/icons" && pwd)
source_svg=$icons/hicolor/scalable/apps/morvane-resolver.svg

for size in 16 24 32 48 64 128 256; do
    mkdir -p "$icons/hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$icons/hicolor/${size}x${size}/apps/morvane-resolver.png" "$source_svg"
done
cp "$icons/hicolor/64x64/apps/morvane-resolver.png" "$icons/morvane-resolver.png"

# The Windows program's icon: every size in one .ico (ImageMagick keeps 256 px as PNG).
convert $(for size in 16 24 32 48 64 128 256; do
    echo "$icons/hicolor/${size}x${size}/apps/morvane-resolver.png"
done) "$icons/../../packaging/windows/morvane-resolver.ico"
