#!/usr/bin/env bash
# Draws the menu icons from the program's own picture: a screenshot of the start view, made by
# scripts/run.sh on a private X server, cropped square around the car and scaled to each size.
# Writes packaging/icons/velk-<size>.png for Linux (48 to 256) and the web page's manifest (192 and
# 512), and packaging/icons/velk.ico (16, 32, 48 and 256 pixels) for velk.exe; commit them with
# whatever changed the picture.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
velk_need_packages imagemagick icoutils

shot=$(mktemp --suffix=.png)
small=$(mktemp -d)
trap 'rm -rf "$shot" "$small"' EXIT
env -u DISPLAY VELK_SHOT="$shot" VELK_KEYS= "$root/scripts/run.sh" >/dev/null
# The car fills the middle of the 800 x 800 start view, with grass below and sky above it.
# No time stamps in the files, so an unchanged picture gives the same bytes.
icon() {
    convert "$shot" -crop 340x340+232+222 +repage -resize "$1x$1" -strip "$2"
}
for size in 48 64 128 192 256 512; do
    icon "$size" "$root/packaging/icons/velk-$size.png"
done
# Windows shows 16 and 32 in lists and title bars, 48 and 256 in Explorer's views; the 256 one is
# kept as PNG, as Windows expects at that size.
icon 16 "$small/velk-16.png"
icon 32 "$small/velk-32.png"
icotool -c -o "$root/packaging/icons/velk.ico" "$small/velk-16.png" "$small/velk-32.png" \
    "$root/packaging/icons/velk-48.png" -r "$root/packaging/icons/velk-256.png"
echo "velk: icons written to packaging/icons/"
