#!/usr/bin/env bash
# Builds velk and runs it with assets/ as its working directory; arguments go on to GLUT.
# Without a display it runs on a private Xvfb, presses the keys in VELK_KEYS (xdotool names, e.g.
# VELK_KEYS="f Up Up Left"), saves a screenshot to VELK_SHOT (default build/screenshot.png) and ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

packages=("${VELK_BUILD_PACKAGES[@]}")
[ -z "${DISPLAY:-}" ] && packages+=(xvfb xdotool imagemagick)
velk_need_packages "${packages[@]}"
velk_build "$VELK_ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
velk="$VELK_ROOT/build/release/src/velk"
cd "$VELK_ROOT/assets"

if [ -n "${DISPLAY:-}" ]; then
    exec "$velk" "$@"
fi

echo "velk: no DISPLAY set; running on a private Xvfb and saving a screenshot instead of showing the window"
velk_start_xvfb
shot=${VELK_SHOT:-$VELK_ROOT/build/screenshot.png}
mkdir -p "$(dirname "$shot")"
"$velk" "$@" &
pid=$!
trap 'kill "$pid" 2>/dev/null; kill "$VELK_XVFB_PID" 2>/dev/null' EXIT

window=
for _ in $(seq 100); do
    window=$(xdotool search --name '^Velk Final$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "velk: the program ended before its window opened" >&2; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "velk: no window appeared" >&2; exit 1; }

# Wait for the first frame: the window is black until it is drawn.
for _ in $(seq 100); do
    import -window "$window" "$shot" 2>/dev/null &&
        [ "$(convert "$shot" -format '%[fx:mean>0.02]' info: 2>/dev/null)" = 1 ] && break
    sleep 0.1
done

if [ -n "${VELK_KEYS:-}" ]; then
    # Without a window manager the keyboard follows the pointer.
    xdotool mousemove --window "$window" 400 400
    # shellcheck disable=SC2086
    xdotool key --delay 30 $VELK_KEYS
    sleep 0.5
    import -window "$window" "$shot"
fi
echo "velk: screenshot of the window saved to $shot"
