#!/usr/bin/env bash
# Builds Velk for web browsers with Emscripten, from the same sources and CMakeLists: a static site
# in build/web/ (index.html and the files it loads, and the service worker that lets it start
# without the network) that any web server can host, and build/web/velk-web.zip holding the same
# files.
#
#   scripts/web.sh                     build the site and the zip
#   scripts/web.sh --serve [PORT]      build, then serve the site on http://127.0.0.1:PORT/
#                                      (default 8000) until Ctrl-C
#   scripts/web.sh --screenshot [F]    build, then save the first frame as headless Chromium shows
#                                      it on the page to F (default screenshot-web.png in the
#                                      build directory)
#
# Sourced (by scripts/test.sh), it only defines the functions below.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

VELK_WEB_DIR=$VELK_BUILD_DIR/web
VELK_WEB_PACKAGES=(cmake make emscripten node-acorn python3)
# The browsers the web tests drive: headless Chromium drawing through Mesa's Vulkan driver on the
# CPU, driven through chromium-driver by Debian's Selenium; headless Firefox ESR on Mesa's GL, driven
# by npm's puppeteer-core (tests/web/package-lock.json), for which npm is needed: Debian's, unless
# the machine's Node.js brings its own; WebKitGTK's MiniBrowser on Mesa's GL, driven through
# WebKitWebDriver by Selenium.
VELK_WEB_BROWSER_PACKAGES=(chromium chromium-driver python3-selenium mesa-vulkan-drivers
    firefox-esr webkit2gtk-driver libgl1-mesa-dri libegl-mesa0 libglx-mesa0)
command -v npm >/dev/null 2>&1 || VELK_WEB_BROWSER_PACKAGES+=(npm)
# The engines the web stage tests them in; VELK_WEB_ENGINES (commas or spaces between them) narrows them.
VELK_WEB_ALL_ENGINES=(chromium firefox webkit)
# The page, from web/: its HTML, its app manifest, its style sheet and its modules, velk-page.js
# first (it loads the others and the program).
VELK_WEB_PAGE=(index.html velk.webmanifest velk-page.css velk-page.js velk-program.js velk-end.js
    velk-no-webgl.js velk-pixels.js velk-menu.js velk-pointer.js velk-keys.js velk-bitmaps.js velk-layout.js
    velk-fullscreen.js velk-app-shell.js)
# The site's files: the page, the car icons (the page's, and the app's at 192 and 512 pixels), the
# program, and the service worker written for them (velk_web_worker).
VELK_WEB_FILES=("${VELK_WEB_PAGE[@]}" velk-icon.png velk-192.png velk-512.png velk.js velk.wasm velk.data
    velk-sw.js)

# Prints the engines to test, one a line: those VELK_WEB_ENGINES names, by default all.
velk_web_engines() {
    local wanted=() engine known
    IFS=', ' read -r -a wanted <<<"${VELK_WEB_ENGINES:-}"
    [ ${#wanted[@]} -gt 0 ] || wanted=("${VELK_WEB_ALL_ENGINES[@]}")
    for engine in "${wanted[@]}"; do
        for known in "${VELK_WEB_ALL_ENGINES[@]}"; do
            [ "$engine" = "$known" ] && continue 2
        done
        echo "velk: VELK_WEB_ENGINES names $engine; the engines are ${VELK_WEB_ALL_ENGINES[*]}" >&2
        return 1
    done
    printf '%s\n' "${wanted[@]}"
}

# Debian's emcc finds its acorn among Debian's node modules.
velk_web_env() {
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
}

# Builds velk.js (with velk.wasm and velk.data) in $VELK_BUILD_DIR/web-cmake and lays out the site
# in $VELK_WEB_DIR. The files depend on neither the build directory nor the time. --tests builds the
# web build's unit tests too (run in node by `ctest -L unit` in that tree); the site is the same.
velk_web_build() {
    local tests=OFF
    if [ "${1:-}" = --tests ]; then
        tests=ON
        velk_need_packages googletest || return 1
    fi
    velk_need_packages "${VELK_WEB_PACKAGES[@]}" || return 1
    velk_web_env
    local tree=$VELK_BUILD_DIR/web-cmake out=$VELK_WEB_DIR
    velk_build --brief "$tree" -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
        -DCMAKE_BUILD_TYPE=Release -DVELK_WERROR=ON -DVELK_TESTS=$tests || return 1
    [ -z "${VELK_CONFIGURE_ONLY:-}" ] || return 0
    rm -rf "$out" && mkdir -p "$out" || return 1
    local f
    # A file added to web/ and not to the list would be missing from the site, and from the
    # service worker's cache: the page would not start without the network.
    for f in "$VELK_ROOT"/web/*; do
        f=${f##*/}
        [[ " ${VELK_WEB_PAGE[*]} velk-sw.js.in " == *" $f "* ]] ||
            { echo "velk: web/$f is not among the site's files (VELK_WEB_PAGE in scripts/web.sh)" >&2; return 1; }
    done
    (cd "$VELK_ROOT/web" && cp -- "${VELK_WEB_PAGE[@]}" "$out/") &&
        cp "$VELK_ROOT/packaging/icons/velk-64.png" "$out/velk-icon.png" &&
        cp "$VELK_ROOT/packaging/icons/velk-192.png" "$VELK_ROOT/packaging/icons/velk-512.png" "$out/" &&
        cp "$tree/src/velk.wasm" "$tree/src/velk.data" "$out/" || return 1
    # The file packager names each build's data with a random UUID (a key for browsers' caches of
    # it); one made from the data itself keeps the build reproducible and still changes with it.
    local uuid
    uuid=$(sha256sum "$out/velk.data" | sed -E 's/^(.{8})(.{4})(.{4})(.{4})(.{12}).*/\1-\2-\3-\4-\5/')
    sed -E "s/\"package_uuid\": ?\"[0-9a-f-]+\"/\"package_uuid\": \"$uuid\"/" "$tree/src/velk.js" >"$out/velk.js" || return 1
    velk_web_worker "$out" && velk_source_date && velk_zip "$out/velk-web.zip" "$out" "" "${VELK_WEB_FILES[@]}"
}

# velk_web_worker <site>: writes the site's service worker, velk-sw.js, from web/velk-sw.js.in: the
# files it caches (every other file of the site) and the version that names its cache, the
# project's and a hash of those files. A build that changes any file is a new version, whose worker
# replaces the old one and its cache; the same files give the same bytes.
velk_web_worker() {
    local site=$1 files=() f hash list
    for f in "${VELK_WEB_FILES[@]}"; do
        [ "$f" = velk-sw.js ] || files+=("$f")
    done
    hash=$(cd "$site" && sha256sum -- "${files[@]}" | sha256sum) || return 1
    list=$(printf "'%s', " "${files[@]}")
    sed -e "s/@VELK_SITE_VERSION@/$(velk_version)-${hash:0:16}/" -e "s/@VELK_SITE_FILES@/${list%, }/" \
        "$VELK_ROOT/web/velk-sw.js.in" >"$site/velk-sw.js"
}

# velk_web_serve <port>: serves $VELK_WEB_DIR on 127.0.0.1:<port> in the background (0: a free
# port) and sets VELK_WEB_URL and VELK_WEB_SERVER (its pid); the server stops when the shell ends.
velk_web_serve() {
    local port=$1 logfile i
    logfile=$(mktemp)
    velk_at_exit rm -f -- "$logfile"
    velk_spawn /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$VELK_WEB_DIR" "$port" >"$logfile" 2>&1
    VELK_WEB_SERVER=$VELK_SPAWNED
    for i in $(seq 100); do
        port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$logfile")
        [ -n "$port" ] && break
        kill -0 "$VELK_WEB_SERVER" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        cat "$logfile" >&2
        echo "velk: the web server did not start" >&2
        return 1
    fi
    VELK_WEB_URL=http://127.0.0.1:$port/
}

# velk_web_screenshot <file>: the first frame as headless Chromium shows it on the page, served here.
velk_web_screenshot() {
    velk_need_packages "${VELK_WEB_BROWSER_PACKAGES[@]}" && velk_web_serve 0 && mkdir -p "$(dirname "$1")" &&
        velk_run /usr/bin/python3 "$VELK_ROOT/scripts/web_screenshot.py" "$VELK_WEB_URL" "$1"
}

velk_web_main() {
    set -euo pipefail
    local mode=build arg=
    case "${1:-}" in
    "") ;;
    --serve) mode=serve arg=${2:-8000} ;;
    --screenshot) mode=screenshot arg=$(realpath -m -- "${2:-$VELK_BUILD_DIR/screenshot-web.png}") ;;
    *) echo "usage: scripts/web.sh [--serve [PORT] | --screenshot [FILE]]" >&2; exit 2 ;;
    esac
    velk_stage "the web site, built with Emscripten" velk_web_build
    echo "velk: the site is in $VELK_WEB_DIR, zipped in $VELK_WEB_DIR/velk-web.zip"
    case $mode in
    serve)
        velk_web_serve "$arg"
        echo "velk: serving Velk at $VELK_WEB_URL (Ctrl-C stops)"
        wait "$VELK_WEB_SERVER"
        ;;
    screenshot)
        velk_stage "the first frame in Chromium" velk_web_screenshot "$arg"
        echo "velk: the first frame in Chromium saved to $arg"
        ;;
    esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    velk_web_main "$@"
fi
