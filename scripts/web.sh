#!/usr/bin/env bash
# Builds Velk for web browsers with Emscripten, from the same sources and CMakeLists: a static site
# in build/web/ (index.html and the files it loads, and the service worker that lets it start
# without the network) that any web server can host, and build/web/velk-web.zip holding the same
# files.
#
#   scripts/web.sh                     build the site and the zip
#   scripts/web.sh --serve [PORT] [--lan]
#                                      build, then serve the site on http://127.0.0.1:PORT/
#                                      (default 8000) until Ctrl-C; with --lan, on this machine's
#                                      addresses on the network too, for a phone beside it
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
    velk-no-webgl.js velk-pixels.js velk-menu.js velk-pointer.js velk-keys.js velk-bitmaps.js velk-focus.js velk-layout.js
    velk-fullscreen.js velk-app-shell.js)
# The bitmaps the program reads, in the order velk.data holds them (and velk-bitmaps.js names them).
VELK_WEB_BITMAPS=(grass.bmp Wall.bmp car.bmp)
# Scripts of web/ that index.html holds within itself rather than as files of their own: what
# must run before anything else can fail, without a request of its own.
VELK_WEB_INLINE=(velk-load.js)
# The files the page loads for its first frame, each by an address of its bytes (velk_web_versions):
# its style sheet and modules, the program and the bitmaps.
VELK_WEB_VERSIONED=()
for f in "${VELK_WEB_PAGE[@]}"; do
    [[ $f != *.js && $f != *.css ]] || VELK_WEB_VERSIONED+=("$f")
done
VELK_WEB_VERSIONED+=(velk.js velk.wasm velk.data)
unset f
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

# velk_web_test_engine <tree> <engine>: the tree's web tests in one engine, against the site in
# $VELK_WEB_DIR. The engine must run every test that CMake declares for it (those with
# VELK_WEB_ENGINE=<engine> in their environment), whatever the selection finds, and none may be
# skipped: a test left out of the selection, or one that skips itself, fails the engine.
velk_web_test_engine() {
    local tree=$1 engine=$2 declared status=0
    if ! declared=$(velk_ctest_declared "$tree" "VELK_WEB_ENGINE=$engine") || [ -z "$declared" ]; then
        velk_failed "$tree declares no test with VELK_WEB_ENGINE=$engine"
        return 1
    fi
    VELK_WEB_DIR=$VELK_WEB_DIR velk_ctest "$tree" -L web -R "^web_.*_$engine\$" || status=1
    # shellcheck disable=SC2086
    velk_ctest_ran_all "declared for $engine" $declared || status=1
    return $status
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
        [[ " ${VELK_WEB_PAGE[*]} ${VELK_WEB_INLINE[*]} velk-sw.js.in " == *" $f "* ]] ||
            { echo "velk: web/$f is not among the site's files (VELK_WEB_PAGE in scripts/web.sh)" >&2; return 1; }
    done
    (cd "$VELK_ROOT/web" && cp -- "${VELK_WEB_PAGE[@]}" "$out/") && velk_web_inline "$out/index.html" &&
        cp "$VELK_ROOT/packaging/icons/velk-64.png" "$out/velk-icon.png" &&
        cp "$VELK_ROOT/packaging/icons/velk-192.png" "$VELK_ROOT/packaging/icons/velk-512.png" "$out/" &&
        cp "$tree/src/velk.js" "$tree/src/velk.wasm" "$out/" && velk_web_bitmaps "$out/velk.data" || return 1
    velk_web_finish "$out" && velk_source_date && velk_zip "$out/velk-web.zip" "$out" "" "${VELK_WEB_FILES[@]}"
}

# velk_web_inline <page>: the page with each script of VELK_WEB_INLINE, which it names in a line
# <script src="NAME"></script>, in its place.
velk_web_inline() {
    local name
    for name in "${VELK_WEB_INLINE[@]}"; do
        grep -qxF "<script src=\"$name\"></script>" "$1" || { echo "velk: $1 does not load $name" >&2; return 1; }
        awk -v name="$name" -v file="$VELK_ROOT/web/$name" '
            $0 == "<script src=\"" name "\"></script>" {
                print "<script>"
                while ((getline line < file) > 0) print line
                print "</script>"
                next
            }
            { print }' "$1" >"$1.new" && mv -- "$1.new" "$1" || return 1
    done
}

# velk_web_bitmaps <file>: the three bitmaps, one after the other in the order of VELK_WEB_BITMAPS,
# compressed with gzip: a fifth of their 1.08 MB, whether or not the host compresses what it
# serves. The page unpacks them and splits them at the size each one's header gives, which must
# be its file's.
velk_web_bitmaps() {
    local bitmap size
    for bitmap in "${VELK_WEB_BITMAPS[@]}"; do
        bitmap=$VELK_ROOT/assets/$bitmap
        size=$(od -An -t u4 -j 2 -N 4 --endian=little -- "$bitmap" | tr -d ' ') || return 1
        [ "$size" = "$(stat -c %s -- "$bitmap")" ] ||
            { echo "velk: the header of $bitmap gives its size as $size bytes, not its file's" >&2; return 1; }
    done
    (cd "$VELK_ROOT/assets" && cat -- "${VELK_WEB_BITMAPS[@]}") | gzip -9n >"$1"
}

# velk_web_finish <site>: what the build writes into the site once its other files are there: the
# page's addresses of them, then the service worker that keeps them.
velk_web_finish() {
    velk_web_versions "$1" && velk_web_worker "$1"
}

# velk_web_version <site> <file>: the short hash of the file's bytes that its address carries.
velk_web_version() {
    local sum
    sum=$(sha256sum -- "$1/$2") || return 1
    echo "${sum:0:16}"
}

# velk_web_versions <site>: the page names each file of VELK_WEB_VERSIONED by an address of its
# bytes, F?v=<hash>, in its HTML and in its map of the modules' imports, so that no cache (the
# browser's own memory among them, which some engines consult before the service worker) gives a
# page of one build a file of another. A build again in the same folder gives each the new one.
velk_web_versions() {
    local name pattern version edits=() page=$VELK_ROOT/web/index.html
    # A module the map leaves out would come at its plain address beside the preloaded one: twice,
    # and from any cache that has it.
    for name in "${VELK_WEB_PAGE[@]}"; do
        [[ $name == *.js && $name != velk-page.js ]] || continue
        grep -qF "\"./$name\": \"./$name\"" "$page" && grep -qxF "<link rel=\"modulepreload\" href=\"$name\">" "$page" ||
            { echo "velk: $page does not name $name both in its map of the modules' imports and in a modulepreload" >&2; return 1; }
    done
    for name in "${VELK_WEB_VERSIONED[@]}"; do
        version=$(velk_web_version "$1" "$name") || return 1
        pattern=${name//./\\.}
        edits+=(-e "s|=\"$pattern(\\?v=[0-9a-f]*)?\"|=\"$name?v=$version\"|g"
            -e "s|: \"\\./$pattern(\\?v=[0-9a-f]*)?\"|: \"./$name?v=$version\"|g")
    done
    sed -E -i "${edits[@]}" "$1/index.html"
}

# velk_web_worker <site>: writes the site's service worker, velk-sw.js, from web/velk-sw.js.in: the
# files it keeps (every other file of the site), each by the address the page asks for it at, with
# the SHA-256 of its bytes but for the page (see the worker), and the version that names its
# cache, the project's and a hash of those files. A build that changes any file is a new version,
# whose worker replaces the old one and its cache; the same files give the same bytes.
velk_web_worker() {
    local site=$1 files=() f sum sums hash list=
    for f in "${VELK_WEB_FILES[@]}"; do
        [ "$f" = velk-sw.js ] || files+=("$f")
    done
    sums=$(cd "$site" && sha256sum -- "${files[@]}") || return 1
    hash=$(sha256sum <<<"$sums")
    while read -r sum f; do
        [[ " ${VELK_WEB_VERSIONED[*]} " != *" $f "* ]] || f+="?v=${sum:0:16}"
        [ "$f" = index.html ] && sum=null || sum="\"$sum\""
        list+="\"$f\": $sum, "
    done <<<"$sums"
    sed -e "s/@VELK_SITE_VERSION@/$(velk_version)-${hash:0:16}/" -e "s/@VELK_SITE_FILES@/{${list%, }}/" \
        "$VELK_ROOT/web/velk-sw.js.in" >"$site/velk-sw.js"
}

# velk_web_serve <port> [<address>]: serves $VELK_WEB_DIR on <address> (by default 127.0.0.1 alone;
# 0.0.0.0, every address of this machine) and <port> in the background (0: a free port) and sets
# VELK_WEB_URL, its address on 127.0.0.1, and VELK_WEB_SERVER (its pid); the server stops when the
# shell ends.
velk_web_serve() {
    local port=$1 address=${2:-127.0.0.1} logfile i
    logfile=$(mktemp)
    velk_at_exit rm -f -- "$logfile"
    velk_spawn /usr/bin/python3 -u -m http.server --bind "$address" --directory "$VELK_WEB_DIR" "$port" >"$logfile" 2>&1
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

# The addresses a phone on the same network reaches this machine at: its IPv4 ones but loopback's.
velk_web_lan_addresses() {
    local address
    for address in $(hostname -I 2>/dev/null); do
        [[ $address == *:* || $address == 127.* ]] || echo "$address"
    done
}

velk_web_main() {
    set -euo pipefail
    local mode=build arg= address=127.0.0.1 usage="usage: scripts/web.sh [--serve [PORT] [--lan] | --screenshot [FILE]]"
    case "${1:-}" in
    "") ;;
    --serve)
        mode=serve arg=8000
        shift
        while [ $# -gt 0 ]; do
            case $1 in
            --lan) address=0.0.0.0 ;;
            "" | *[!0-9]*) echo "$usage" >&2; exit 2 ;;
            *) arg=$1 ;;
            esac
            shift
        done ;;
    --screenshot) mode=screenshot arg=$(realpath -m -- "${2:-$VELK_BUILD_DIR/screenshot-web.png}") ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    velk_stage "the web site, built with Emscripten" velk_web_build
    echo "velk: the site is in $VELK_WEB_DIR, zipped in $VELK_WEB_DIR/velk-web.zip"
    case $mode in
    serve)
        velk_web_serve "$arg" "$address"
        if [ "$address" = 0.0.0.0 ]; then
            local port=${VELK_WEB_URL##*:} lan
            lan=$(velk_web_lan_addresses)
            [ -n "$lan" ] || echo "velk: this machine has no address on a network but 127.0.0.1"
            for address in $lan; do
                echo "velk: on the network at http://$address:$port (a page there: installing it and" \
                    "starting it without the network need https; see docs/web.md)"
            done
        fi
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
