#!/usr/bin/env bash
# Builds velk and runs it with assets/ as its working directory; arguments go on to GLUT.
# Without a display it runs on a private Xvfb, presses the keys in VELK_KEYS (xdotool names, e.g.
# VELK_KEYS="f Up Up Left"), saves a screenshot to VELK_SHOT (default screenshot.png in the build
# directory) and ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

packages=("${VELK_BUILD_PACKAGES[@]}")
[ -z "${DISPLAY:-}" ] && packages+=(xvfb xdotool imagemagick)
velk_need_packages "${packages[@]}"
velk_build --brief "$VELK_BUILD_DIR/release" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF
velk="$VELK_BUILD_DIR/release/src/velk"

if [ -n "${DISPLAY:-}" ]; then
    cd "$VELK_ROOT/assets"
    exec "$velk" "$@"
fi

# A relative VELK_SHOT is taken from where the command was run.
shot=$(realpath -m -- "${VELK_SHOT:-$VELK_BUILD_DIR/screenshot.png}")
echo "velk: no DISPLAY set; running on a private Xvfb and saving a screenshot instead of showing the window"
velk_start_xvfb
work=$(mktemp -d)
velk_at_exit rm -rf -- "$work"
velk_spawn env -C "$VELK_ROOT/assets" "$velk" "$@"
pid=$VELK_SPAWNED

# The program can end at any point: a bad option, no display, a key that quits. Then there is no
# window left to look at, so say so, with the program's status, and end with it.
stop_if_ended() {
    kill -0 "$pid" 2>/dev/null && return 0
    local status=0
    wait "$pid" || status=$?
    velk_forget "$pid"
    echo "velk: the program ended with status $status $1; no screenshot saved" >&2
    [ "$status" -ne 0 ] || [ "$2" = ok ] || status=1
    exit "$status"
}

# One X client: bounded in time, and tried again when the server drops a connection that comes
# right after another client's disconnect.
x_client() {
    local try
    for try in 1 2 3; do
        velk_run timeout 20 "$@" && return 0
        stop_if_ended "while $1 ran" error
        sleep 0.2
    done
    echo "velk: $* failed" >&2
    return 1
}

window=
for _ in $(seq 100); do
    window=$(timeout 5 xdotool search --name '^Velk Final$' 2>/dev/null) && window=${window%%$'\n'*} &&
        [ -n "$window" ] && break
    stop_if_ended "before its window opened" error
    sleep 0.1
done
[ -n "$window" ] || { echo "velk: no window appeared" >&2; exit 1; }

# Wait for the first frame: the window is black until it is drawn.
for _ in $(seq 100); do
    velk_run timeout 20 import -window "$window" "$work/shot.png" 2>/dev/null &&
        [ "$(convert "$work/shot.png" -format '%[fx:mean>0.02]' info: 2>/dev/null)" = 1 ] && break
    stop_if_ended "before its first frame" error
    sleep 0.1
done

if [ -n "${VELK_KEYS:-}" ]; then
    # Without a window manager the keyboard follows the pointer.
    x_client xdotool mousemove --window "$window" 400 400
    # shellcheck disable=SC2086
    x_client xdotool key --delay 30 $VELK_KEYS
    sleep 0.5
    stop_if_ended "after the keys \"$VELK_KEYS\"" ok
    x_client import -window "$window" "$work/shot.png"
fi
mkdir -p "$(dirname "$shot")"
mv -f "$work/shot.png" "$shot"
echo "velk: screenshot of the window saved to $shot"
