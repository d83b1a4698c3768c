#!/usr/bin/env bash
# Builds and runs every test on a private Xvfb, in stages: the unit tests and a one-minute fuzzing
# run of the bitmap decoder in a build instrumented with ASan and UBSan (clang), the whole suite in
# a Release build (g++, warnings as errors), the Windows program cross-built with MinGW-w64 and
# tested under Wine (scripts/windows.sh), the web version built with Emscripten and tested in
# Chromium, Firefox and WebKit (scripts/web.sh), and the release (scripts/release.sh) made twice and
# compared. It ends with a line for each stage, its result and time, and the verdict: all passed, or
# which stages and which tests in them failed; its exit status says the same. The tools it runs keep
# their temporary files in a folder of its own, removed when it ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# xdotool and imagemagick: the tests of scripts/run.sh run it without a display.
velk_need_packages "${VELK_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev \
    libx11-dev libxtst-dev xvfb xdotool imagemagick
# The package test (ctest label "package") builds the Debian package and checks it and the installed tree.
velk_need_packages "${VELK_PACKAGING_PACKAGES[@]}" lintian desktop-file-utils man-db

# Some leave theirs behind (lintian its mldbm-elf-*). Open to all, like /tmp: some tests run
# commands as another user.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/velk-test-XXXXXX")
chmod 1777 "$TMPDIR"
export TMPDIR
velk_at_exit rm -rf -- "$TMPDIR"

velk_start_xvfb
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(velk_sanitizer_quote "$VELK_ROOT/tests/lsan.supp"):print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

stage_asan() {
    velk_build "$VELK_BUILD_DIR/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WERROR=ON \
        -DVELK_SANITIZE=ON -DVELK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ || return 1
    velk_ctest "$VELK_BUILD_DIR/asan" -L 'unit|fuzz'
}
velk_stage "unit tests and fuzzing under ASan and UBSan" stage_asan || true

stage_release_build() {
    velk_build "$VELK_BUILD_DIR/test" -DCMAKE_BUILD_TYPE=Release -DVELK_WERROR=ON || return 1
    velk_ctest "$VELK_BUILD_DIR/test" -LE web
}
velk_stage "all tests, Release build" stage_release_build || true

# The Windows program, cross-built and run under Wine on the same X server; VELK_WINDOWS=0 leaves
# it out.
source "$VELK_ROOT/scripts/windows.sh"
if [ "${VELK_WINDOWS:-1}" != 0 ]; then
    velk_stage "the Windows program under Wine" velk_windows_test "$VELK_BUILD_DIR/test" || true
else
    velk_stage_skipped "the Windows program under Wine" VELK_WINDOWS=0
fi

# The web version in Chromium, Firefox and WebKit (VELK_WEB_ENGINES narrows them), its frames held
# against this build's velk on the same X server; VELK_WEB=0 leaves it out.
stage_web() {
    local status=0 engine start
    velk_need_packages "${VELK_WEB_BROWSER_PACKAGES[@]}" || return 1
    if velk_web_build --tests; then
        # The web build's own conversion of bitmap rows (WebAssembly SIMD), in node.
        velk_ctest "$VELK_BUILD_DIR/web-cmake" -L unit || status=1
        figures=$VELK_BUILD_DIR/test/tests/web/web-figures.txt
        rm -f -- "$figures"
        for engine in $engines; do
            echo "velk: the web version in $engine"
            start=$SECONDS
            VELK_WEB_DIR=${VELK_WEB_DIR:-$VELK_BUILD_DIR/web} velk_ctest "$VELK_BUILD_DIR/test" -L web \
                -R "^web_.*_$engine\$" || status=1
            echo "velk: the web version in $engine took $((SECONDS - start)) s"
        done
        [ ! -f "$figures" ] || cat -- "$figures"
    else
        echo "velk: the web version did not build" >&2
        status=1
    fi
    return $status
}
if [ "${VELK_WEB:-1}" != 0 ]; then
    source "$VELK_ROOT/scripts/web.sh"
    engines=$(velk_web_engines)
    velk_stage "the web version in $(echo $engines)" stage_web || true
else
    velk_stage_skipped "the web version in browsers" VELK_WEB=0
fi

# The release made twice and compared byte for byte, its checksums, and the source tarball built and
# unit-tested on its own; VELK_RELEASE=0 leaves it out.
if [ "${VELK_RELEASE:-1}" != 0 ]; then
    velk_stage "the release, made twice and compared" velk_run "$VELK_ROOT/tests/release/check_release.sh" || true
else
    velk_stage_skipped "the release, made twice and compared" VELK_RELEASE=0
fi

velk_verdict
