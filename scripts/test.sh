#!/usr/bin/env bash
# Builds and runs every test on a private Xvfb, in stages: the unit tests and a one-minute fuzzing
# run of the bitmap decoder in a build instrumented with ASan and UBSan (clang), the whole suite in
# a Release build (g++, warnings as errors), the Windows program cross-built with MinGW-w64 and
# tested under Wine (scripts/windows.sh), the web version built with Emscripten and tested in
# Chromium, Firefox and WebKit (scripts/web.sh), the release (scripts/release.sh) made twice and
# compared, and the fresh-machine check: scripts/run.sh and this command's installs and configure
# steps on a minimal Debian 12 made for it (tests/fresh/check_fresh.sh). Each stage installs what it
# uses first, so that any of them runs alone (VELK_<STAGE>=0 leaves one out).
#
# It ends with a line for each stage, its result, its time and how many tests it ran, and the
# verdict: all passed, or which stages and which tests in them failed; its exit status says the
# same. A stage of tests passes only when it ran tests and all of them passed. The tools it runs
# keep their temporary files in a folder of its own, removed when it ends.
#
#   scripts/test.sh                     build and run every test
#   scripts/test.sh --configure-only    only install what each stage uses and configure its builds
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$VELK_ROOT/scripts/windows.sh"
source "$VELK_ROOT/scripts/web.sh"

case "${1:-}" in
"") ;;
--configure-only) VELK_CONFIGURE_ONLY=1 ;;
*) echo "usage: scripts/test.sh [--configure-only]" >&2; exit 2 ;;
esac

# The X server every stage draws on.
velk_need_packages xvfb

# Some leave theirs behind (lintian its mldbm-elf-*). Open to all, like /tmp: some tests run
# commands as another user.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/velk-test-XXXXXX")
chmod 1777 "$TMPDIR"
export TMPDIR
velk_at_exit rm -rf -- "$TMPDIR"
# What it runs gets a home folder there too, and the XDG folders in it, so that nothing lands in the
# home of whoever runs it: fontconfig's, Mesa's and dconf's caches and settings, Wine's, lintian's,
# fontconfig's old ~/.fontconfig when a process finds no other... The browsers have homes of their
# own (tests/web/velk_web.py), npm its cache in the build tree (tests/web/npm_ci.cmake). The
# person's settings for git and npm (a proxy, a registry, safe directories) still count.
for velk_file in "${HOME:-}/.gitconfig" "${XDG_CONFIG_HOME:-${HOME:-}/.config}/git/config"; do
    [ -n "${GIT_CONFIG_GLOBAL:-}" ] || [ ! -f "$velk_file" ] || export GIT_CONFIG_GLOBAL=$velk_file
done
[ -n "${npm_config_userconfig:-}" ] || [ ! -f "${HOME:-}/.npmrc" ] || export npm_config_userconfig=$HOME/.npmrc
export HOME=$TMPDIR/home XDG_CACHE_HOME=$TMPDIR/home/.cache XDG_CONFIG_HOME=$TMPDIR/home/.config \
    XDG_DATA_HOME=$TMPDIR/home/.local/share XDG_STATE_HOME=$TMPDIR/home/.local/state
mkdir -m 700 "$HOME"
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"

# A login session's soft limit on open files is 1024 (systemd's), the hard one far higher: a browser,
# its driver and Wine hold many at once.
ulimit -Sn "$(ulimit -Hn)" 2>/dev/null || ulimit -Sn "$(cat /proc/sys/fs/nr_open)" 2>/dev/null || true

velk_start_xvfb
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(velk_sanitizer_quote "$VELK_ROOT/tests/lsan.supp"):print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# What a Linux tree with the tests needs to configure (tests/docs runs Python) and build.
VELK_TEST_BUILD_PACKAGES=("${VELK_BUILD_PACKAGES[@]}" libgtest-dev libx11-dev libxtst-dev libxcomposite-dev python3)
# The Release tree, build/test: the Linux stage's, whose end-to-end tests the Windows stage runs too
# and whose Linux frames the web stage compares with.
VELK_TEST_TREE=$VELK_BUILD_DIR/test
VELK_TEST_TREE_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DVELK_WERROR=ON)

# velk_test_stage <switch> <name> <function>: the stage, unless the switch (VELK_ASAN...) is 0.
velk_test_stage() {
    if [ "${!1:-1}" = 0 ]; then
        velk_stage_skipped "$2" "$1=0"
    else
        velk_stage --tests "$2" "$3" || true
    fi
}

stage_asan() {
    velk_need_packages "${VELK_TEST_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev || return 1
    velk_build "$VELK_BUILD_DIR/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WERROR=ON \
        -DVELK_SANITIZE=ON -DVELK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ || return 1
    velk_ctest "$VELK_BUILD_DIR/asan" -L 'unit|fuzz'
}
velk_test_stage VELK_ASAN "unit tests and fuzzing under ASan and UBSan" stage_asan

# Besides the build's own: the commands' tests run scripts/run.sh without a display (xdotool,
# imagemagick), build the X client of scripts_test with clang, compile with MinGW and Emscripten
# from odd paths (scripts_paths, which fetches freeglut's source with dpkg-dev), copy the checkout
# with git, look for what is left running with ps and drive a stand-in browser's driver with
# Selenium; the package test builds the Debian package and checks it, and runs the install lines as
# a user with sudo.
stage_linux() {
    velk_need_packages "${VELK_TEST_BUILD_PACKAGES[@]}" xdotool imagemagick clang libclang-rt-14-dev git procps python3-selenium \
        "${VELK_PACKAGING_PACKAGES[@]}" lintian desktop-file-utils man-db appstream sudo \
        "${VELK_WINDOWS_BUILD_PACKAGES[@]}" "${VELK_WEB_PACKAGES[@]}" || return 1
    velk_build "$VELK_TEST_TREE" "${VELK_TEST_TREE_OPTIONS[@]}" || return 1
    velk_ctest "$VELK_TEST_TREE" -LE web
}
velk_test_stage VELK_LINUX "all tests, Release build" stage_linux

# The Windows program, cross-built and run under Wine on the same X server; its end-to-end tests are
# the Linux ones, built here if the stage before has not.
stage_windows() {
    velk_need_packages "${VELK_TEST_BUILD_PACKAGES[@]}" || return 1
    velk_build --brief --target e2e_velk "$VELK_TEST_TREE" "${VELK_TEST_TREE_OPTIONS[@]}" || return 1
    velk_windows_test "$VELK_TEST_TREE"
}
velk_test_stage VELK_WINDOWS "the Windows program under Wine" stage_windows

# The web version in Chromium, Firefox and WebKit (VELK_WEB_ENGINES narrows them), its frames held
# against this build's velk on the same X server, each engine running every test that CMake declares
# for it (velk_web_test_engine).
stage_web() {
    local status=0 engine start
    velk_need_packages "${VELK_TEST_BUILD_PACKAGES[@]}" "${VELK_WEB_BROWSER_PACKAGES[@]}" || return 1
    velk_build --brief --target web_linux_frames "$VELK_TEST_TREE" "${VELK_TEST_TREE_OPTIONS[@]}" || return 1
    velk_web_build --tests || { echo "velk: the web version did not build" >&2; return 1; }
    if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then
        # Firefox's driver, from npm, as the tests' fixture installs it.
        velk_run cmake -DSOURCE="$VELK_ROOT/tests/web" -DDESTINATION="$VELK_TEST_TREE/tests/web/node" \
            -P "$VELK_ROOT/tests/web/npm_ci.cmake" || { velk_failed "npm ci for Firefox's driver"; return 1; }
        return 0
    fi
    # The web build's own conversion of bitmap rows (WebAssembly SIMD), in node.
    velk_ctest "$VELK_BUILD_DIR/web-cmake" -L unit || status=1
    local figures=$VELK_TEST_TREE/tests/web/web-figures.txt
    rm -f -- "$figures"
    for engine in $engines; do
        echo "velk: the web version in $engine"
        start=$SECONDS
        velk_web_test_engine "$VELK_TEST_TREE" "$engine" || status=1
        echo "velk: the web version in $engine took $((SECONDS - start)) s"
    done
    # A line a frame and screen: kept apart, so that a failure above stays in view.
    [ ! -f "$figures" ] || echo "velk: the web version's figures, $(wc -l <"$figures") lines, are in $figures"
    return $status
}
if [ "${VELK_WEB:-1}" != 0 ]; then
    engines=$(velk_web_engines)
    velk_stage --tests "the web version in $(echo $engines)" stage_web || true
else
    velk_stage_skipped "the web version in browsers" VELK_WEB=0
fi

# The release made twice and compared byte for byte, its checksums, and the source tarball built and
# unit-tested on its own.
stage_release() {
    velk_run "$VELK_ROOT/tests/release/check_release.sh" ${VELK_CONFIGURE_ONLY:+--configure-only}
}
velk_test_stage VELK_RELEASE "the release, made twice and compared" stage_release

# scripts/run.sh, then this command with --configure-only, on a fresh minimal Debian 12 in a chroot:
# what a first run on a new machine installs, each stage its own, before it uses it. As root only; in
# memory when there is enough of it.
stage_fresh() {
    local dir status=0
    dir=$(mktemp -d /var/tmp/velk-fresh-XXXXXX) || return 1
    # The check removes it, unless it is stopped before it can.
    velk_at_exit velk_remove_tree "$dir"
    velk_run "$VELK_ROOT/tests/fresh/check_fresh.sh" --cheap --in-memory --dir "$dir" \
        ${VELK_CONFIGURE_ONLY:+--configure-only} || status=$?
    velk_remove_tree "$dir"
    return $status
}
if [ "${VELK_FRESH:-1}" != 0 ] && [ "$(id -u)" -ne 0 ]; then
    velk_stage_skipped "a fresh Debian 12" "it needs root; VELK_FRESH=0 leaves it out"
elif [ "${VELK_FRESH:-1}" != 0 ] && ! velk_fresh_why=$("$VELK_ROOT/tests/fresh/check_fresh.sh" --can-run); then
    velk_stage_skipped "a fresh Debian 12" "$velk_fresh_why; VELK_FRESH=0 leaves it out"
else
    velk_test_stage VELK_FRESH "a fresh Debian 12: scripts/run.sh, and each stage's installs and configure steps" stage_fresh
fi

velk_verdict
