#!/usr/bin/env bash
# Draws the menu icons from the program's own picture: a screenshot of the start view, made by
# scripts/run.sh on a private X server, cropped square around the car and scaled to each size.
# Writes packaging/icons/velk-<size>.png; commit them with whatever changed the picture.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
velk_need_packages imagemagick

shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"' EXIT
env -u DISPLAY VELK_SHOT="$shot" VELK_KEYS= "$root/scripts/run.sh" >/dev/null
for size in 48 64 128 256; do
    # The car fills the middle of the 800 x 800 start view, with grass below and sky above it.
    # No time stamps in the files, so an unchanged picture gives the same bytes.
    convert "$shot" -crop 340x340+232+222 +repage -resize "${size}x${size}" -strip \
        "$root/packaging/icons/velk-$size.png"
done
echo "velk: icons written to packaging/icons/"
