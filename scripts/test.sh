#!/usr/bin/env bash
# Builds and runs every test on a private Xvfb: the whole suite in a Release build (g++, warnings as
# errors), the unit tests and a one-minute fuzzing run of the bitmap decoder in a build
# instrumented with ASan and UBSan (clang), and the Windows program cross-built with MinGW-w64 and
# tested under Wine (scripts/windows.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

velk_need_packages "${VELK_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev \
    libx11-dev libxtst-dev xvfb

velk_build "$VELK_ROOT/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WERROR=ON \
    -DVELK_SANITIZE=ON -DVELK_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
velk_build "$VELK_ROOT/build/test" -DCMAKE_BUILD_TYPE=Release -DVELK_WERROR=ON

velk_start_xvfb
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$VELK_ROOT/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== unit tests and fuzzing under ASan and UBSan"
(cd "$VELK_ROOT/build/asan" && ctest -L 'unit|fuzz' -j "$VELK_JOBS" --output-on-failure)
echo "== all tests, Release build"
status=0
(cd "$VELK_ROOT/build/test" && ctest -j "$VELK_JOBS" --output-on-failure) || status=1

# The Windows program, cross-built and run under Wine on the same X server.
source "$VELK_ROOT/scripts/windows.sh"
velk_windows_test "$VELK_ROOT/build/test" || status=1
exit $status
