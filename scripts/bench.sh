#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them on a private Xvfb, five repetitions each, printing
# the median, mean and spread of every figure; then times the web version in each browser engine the
# web tests drive (Chromium, Firefox and WebKit; VELK_WEB_ENGINES narrows them) beside them, and its
# bitmap decoder in node (VELK_WEB=0 leaves both out). Arguments go on to the benchmark program, e.g.
# --benchmark_filter=Display or --benchmark_out=bench.json --benchmark_out_format=json.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

velk_need_packages "${VELK_BUILD_PACKAGES[@]}" libbenchmark-dev libstb-dev xvfb
velk_build --brief "$VELK_BUILD_DIR/bench" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF -DVELK_BENCH=ON
velk_start_xvfb

echo "velk: benchmarks on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
velk_run "$VELK_BUILD_DIR/bench/bench/velk_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"

# The web version in each engine, beside the Linux program's frame on llvmpipe in the same run;
# VELK_WEB=0 leaves it out.
if [ "${VELK_WEB:-1}" != 0 ]; then
    source "$VELK_ROOT/scripts/web.sh"
    velk_need_packages "${VELK_WEB_BROWSER_PACKAGES[@]}"
    engines=$(velk_web_engines)
    velk_web_build
    # Firefox is driven by npm's puppeteer-core, pinned as for the tests.
    if grep -qx firefox <<<"$engines"; then
        cmake -DSOURCE="$VELK_ROOT/tests/web" -DDESTINATION="$VELK_BUILD_DIR/web-node" -P "$VELK_ROOT/tests/web/npm_ci.cmake"
        export VELK_WEB_NODE_MODULES=$VELK_BUILD_DIR/web-node/node_modules
    fi
    echo "velk: the web version, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    velk_run /usr/bin/python3 "$VELK_ROOT/bench/web_bench.py" "${VELK_WEB_DIR:-$VELK_BUILD_DIR/web}" \
        "$VELK_BUILD_DIR/bench/bench/velk_bench"
    # The web build's bitmap decoder, in node.
    velk_build --brief "$VELK_BUILD_DIR/web-bench" -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=ON \
        -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    echo "velk: the web build's bitmap decoder in node, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    velk_run node "$VELK_BUILD_DIR/web-bench/bench/velk_web_decode.js"
fi
