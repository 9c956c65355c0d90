#!/usr/bin/env bash
# Renders the program's icon from its vector source into the PNG sizes that the window
# and the desktop's icon theme use (needs rsvg-convert, Debian librsvg2-bin). The PNGs
# are kept in the repository; run this after changing the SVG.
set -euo pipefail

icons=$(cd "$(dirname "${BASH_SOURCE[0]}")/../ui/icons" && pwd)
source_svg=$icons/hicolor/scalable/apps/morvane-resolver.svg

for size in 16 24 32 48 64 128 256; do
    mkdir -p "$icons/hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$icons/hicolor/${size}x${size}/apps/morvane-resolver.png" "$source_svg"
done
cp "$icons/hicolor/64x64/apps/morvane-resolver.png" "$icons/morvane-resolver.png"
