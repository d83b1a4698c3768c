#!/usr/bin/env bash
# Builds the Windows program on Linux: freeglut for Windows from Debian's source package (once,
# kept in the build tree), then velk.exe from the same sources and CMakeLists with MinGW-w64.
# Leaves build/windows/velk.exe (stripped) with the three bitmaps beside it, and
# build/windows/velk-<version>-windows-x64.zip, which holds them and README.txt in a folder
# velk-<version>/.
#
#   scripts/windows.sh                   build the program and the zip
#   scripts/windows.sh --screenshot [F]  also run velk.exe under Wine on a private Xvfb and save its
#                                        first frame, with the menu open, to F (default
#                                        screenshot-windows.png in the build directory)
#
# Sourced (by scripts/test.sh), it only defines the functions below.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

VELK_WINDOWS_DIR=${VELK_BUILD_DIR:-$VELK_ROOT/build}/windows
# What builds it (dpkg-dev fetches freeglut's source), and what runs it and its tests.
VELK_WINDOWS_BUILD_PACKAGES=(cmake make dpkg-dev mingw-w64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    googletest python3 icoutils)
VELK_WINDOWS_PACKAGES=("${VELK_WINDOWS_BUILD_PACKAGES[@]}" wine wine64)
VELK_MINGW_PREFIX=x86_64-w64-mingw32

# The functions stop at the first step that fails, whether or not the caller runs with set -e (which
# bash turns off inside a function called as `f || ...`).
#
# Everything below lives in $VELK_WINDOWS_DIR:
#   apt/            a private apt configuration and package lists, for freeglut's source package
#   freeglut-src/   freeglut's source as Debian ships it
#   freeglut/       freeglut built for Windows (a static library and its headers)
#   cmake/          the cross-build of velk, its tests included
#   wine/           the Wine prefix the program and the tests run in

# Fetches freeglut's Debian source package without touching the machine's apt configuration: the
# machine's own sources, turned into deb-src entries, in a private directory with private lists.
velk_windows_fetch_freeglut() {
    local apt=$VELK_WINDOWS_DIR/apt src=$VELK_WINDOWS_DIR/freeglut-src f
    rm -rf "$apt" "$src"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$src" || return 1
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt/sources.list.d/$(basename "$f").list"
    done
    local options=(-q -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1"
        -o "APT::Sandbox::User=$(id -un)")
    echo "velk: fetching freeglut's source package"
    # A third-party source without source packages only warns; Debian's own is what counts.
    apt-get "${options[@]}" update >"$apt/update.log" 2>&1 || true
    (cd "$src" && apt-get "${options[@]}" source freeglut >"$apt/source.log" 2>&1) ||
        { cat "$apt/update.log" "$apt/source.log" >&2; echo "velk: cannot fetch freeglut's source" >&2; return 1; }
}

# velk_windows_freeglut_configure <source> <build>: configures freeglut's build for Windows, as GLUT
# itself (glut.h, libglut.a), so that CMake's FindGLUT finds it as it would on Linux.
velk_windows_freeglut_configure() {
    # Its paths stay out of the library, and so out of velk.exe (cmake/freeglut-windows.cmake).
    cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$VELK_ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_PROJECT_INCLUDE="$VELK_ROOT/cmake/freeglut-windows.cmake" -DVELK_FREEGLUT_MAPPED="$VELK_WINDOWS_DIR" \
        -DCMAKE_BUILD_TYPE=Release -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON \
        -DFREEGLUT_REPLACE_GLUT=ON -DFREEGLUT_BUILD_DEMOS=OFF -DCMAKE_INSTALL_PREFIX="$VELK_WINDOWS_DIR/freeglut"
}

# Builds freeglut as a static library for Windows, once: a later run finds it in the build tree.
velk_windows_freeglut() {
    local prefix=$VELK_WINDOWS_DIR/freeglut
    [ -f "$prefix/lib/libglut.a" ] && [ -f "$prefix/include/GL/glut.h" ] && return 0
    velk_windows_fetch_freeglut || return 1
    local source
    source=$(find "$VELK_WINDOWS_DIR/freeglut-src" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*' -print -quit)
    [ -n "$source" ] || { echo "velk: freeglut's source package unpacked nothing" >&2; return 1; }
    echo "velk: building freeglut for Windows"
    local build=$VELK_WINDOWS_DIR/freeglut-build log=$VELK_WINDOWS_DIR/freeglut-build.log
    if ! { velk_windows_freeglut_configure "$source" "$build" &&
        velk_run cmake --build "$build" -j "$VELK_JOBS" && cmake --install "$build"; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "velk: freeglut did not build for Windows" >&2
        velk_failed "the build of freeglut for Windows"
        return 1
    fi
    rm -rf "$build"
}

# velk_windows_build [targets...]: cross-builds velk (and the named targets; all with "all") and
# lays out velk.exe, the bitmaps and the zip.
velk_windows_build() {
    velk_need_packages "${VELK_WINDOWS_PACKAGES[@]}" || return 1
    mkdir -p "$VELK_WINDOWS_DIR" || return 1
    velk_windows_freeglut || return 1
    local tree=$VELK_WINDOWS_DIR/cmake target
    # One build at a time in the tree, like the Linux trees.
    exec 8>>"$tree.lock"
    flock -n 8 || { echo "velk: waiting for another build in $tree to finish"; flock 8; } || return 1
    if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then echo "velk: configuring $tree"; else echo "velk: building in $tree"; fi
    velk_run cmake -S "$VELK_ROOT" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$VELK_ROOT/cmake/mingw-w64.cmake" \
        -DVELK_MINGW_DEPS="$VELK_WINDOWS_DIR/freeglut" -DVELK_FREEGLUT_STATIC=ON \
        -DCMAKE_BUILD_TYPE=Release -DVELK_WERROR=ON -DVELK_VERSION_SUFFIX="${VELK_VERSION_SUFFIX:-}" >/dev/null ||
        { velk_failed "the build in $tree"; return 1; }
    if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then
        exec 8>&-
        return 0
    fi
    local targets=(velk)
    for target in "$@"; do
        if [ "$target" = all ]; then targets=(all); break; fi
        targets+=("$target")
    done
    velk_run bash -c 'set -o pipefail; cmake --build "$1" -j "$2" --target "${@:3}" |
        sed -u -n "/^\[ *[0-9]*%\] \(Building\|Linking\)/p"' velk-build "$tree" "$VELK_JOBS" "${targets[@]}" ||
        { velk_failed "the build in $tree"; return 1; }
    exec 8>&-

    local out=$VELK_WINDOWS_DIR version
    version=$(velk_version)${VELK_VERSION_SUFFIX:-}
    velk_source_date
    # Symbols are of no use to anyone who runs it, and take most of its size.
    ${VELK_MINGW_PREFIX}-strip -o "$out/velk.exe" "$tree/src/velk.exe" &&
        echo "velk: velk.exe is $(stat -c %s "$out/velk.exe") bytes stripped, $(stat -c %s "$tree/src/velk.exe") before" &&
        cp "$VELK_ROOT/assets/grass.bmp" "$VELK_ROOT/assets/Wall.bmp" "$VELK_ROOT/assets/car.bmp" "$out/" &&
        # Notepad of old shows a file without carriage returns as one line.
        sed 's/$/\r/' "$VELK_ROOT/docs/windows-README.txt" >"$out/README.txt" &&
        rm -f "$out"/velk-*windows*.zip &&
        VELK_WINDOWS_ZIP=$out/velk-$version-windows-x64.zip &&
        velk_zip "$VELK_WINDOWS_ZIP" "$out" "velk-$version" velk.exe grass.bmp Wall.bmp car.bmp README.txt
}

# The Wine the program and the tests run in: a prefix of our own in the build tree, made once; no
# questions about installing Mono or Gecko, which velk needs neither of, no menu entries written
# for the desktop, no debugging chatter.
velk_wine_env() {
    export WINEPREFIX=$VELK_WINDOWS_DIR/wine WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Starts the Wine server of our prefix (making the prefix the first time) and stops it, with every
# Windows program still running in the prefix, when the calling stage or shell ends.
velk_wine_start() {
    velk_wine_env
    velk_at_exit velk_wine_stop "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "velk: making a Wine prefix in $WINEPREFIX (once)"
        if ! { wineboot --init </dev/null >/dev/null 2>&1 && wineserver --wait; }; then
            echo "velk: cannot make a Wine prefix" >&2
            return 1
        fi
    fi
    wineserver --persistent || return 1
    # Wine's own background processes (services, the desktop) start with the first Windows program
    # and inherit its stdout and stderr: started by a test, they would hold its output open and keep
    # ctest waiting for the end of it. So start them here, with nothing to hold.
    wineboot </dev/null >/dev/null 2>&1 || { echo "velk: Wine does not start" >&2; return 1; }
}

# velk_wine_stop <prefix>: stops the prefix's Wine server and with it Wine's own processes there
# (services.exe, the desktop...) and every Windows program, and waits for them to go.
velk_wine_stop() {
    WINEPREFIX=$1 wineserver -k 2>/dev/null
    WINEPREFIX=$1 wineserver -w 2>/dev/null
    return 0
}

# The Windows stage of the test command, on the X server of DISPLAY: the unit tests and the texture
# reload test cross-built and run under Wine, the check of velk.exe's imports, then the end-to-end
# tests of the Linux build in <linux-build> driving velk.exe under Wine (and comparing its frames
# with the Linux program's). That build's e2e_velk must be there already: the test command builds it.
velk_windows_test() {
    local linux_build=$1 status=0 log=$VELK_WINDOWS_DIR/e2e.log results=$VELK_WINDOWS_DIR/e2e.xml
    local e2e=$linux_build/tests/e2e/e2e_velk
    if [ -z "${VELK_CONFIGURE_ONLY:-}" ] && [ ! -x "$e2e" ]; then
        echo "velk: the Windows stage needs the end-to-end tests of a Linux build, and $e2e is missing: build it first (cmake --build $linux_build --target e2e_velk)" >&2
        velk_failed "$e2e is missing"
        return 1
    fi
    velk_windows_build all || return 1
    [ -z "${VELK_CONFIGURE_ONLY:-}" ] || return 0
    velk_wine_start || { velk_failed "Wine did not start"; return 1; }
    echo "== Windows: unit and texture reload tests under Wine"
    # The bitmap corpus as Wine sees the Linux file system, on drive Z:.
    if [ -n "${VELK_BMPSUITE:-}" ]; then
        VELK_BMPSUITE="Z:$(realpath "$VELK_BMPSUITE")" velk_ctest "$VELK_WINDOWS_DIR/cmake" || status=1
    else
        velk_ctest "$VELK_WINDOWS_DIR/cmake" || status=1
    fi
    echo "== Windows: end-to-end tests of velk.exe under Wine"
    mkdir -p "$VELK_WINDOWS_DIR/e2e"
    # Shown as it runs, and kept for the names of the tests that failed; GoogleTest's report counts them.
    rm -f -- "$results"
    if ! velk_run env -C "$VELK_WINDOWS_DIR/e2e" VELK_E2E_LAUNCHER=wine VELK_E2E_PROGRAM="$VELK_WINDOWS_DIR/velk.exe" \
        bash -c 'set -o pipefail; "${@:2}" 2>&1 | tee -- "$1"' e2e "$log" "$e2e" --gtest_output="xml:$results"; then
        status=1
        # Each failed test's own lines, from its start to its verdict, for the verdict of the stage.
        local name named=0
        while IFS= read -r name; do
            named=1
            awk -v t="$name" '$0 == "[ RUN      ] " t { on = 1 } on { print } on && index($0, "[  FAILED  ] " t " (") == 1 { exit }' \
                "$log" >"$VELK_WINDOWS_DIR/e2e-failed-${name//\//_}.log"
            velk_failed_log "e2e_velk of velk.exe: $name" "$VELK_WINDOWS_DIR/e2e-failed-${name//\//_}.log"
        done < <(sed -n 's/^\[  FAILED  \] \([A-Za-z_][^ ,]*\).*/\1/p' "$log" | sort -u)
        [ "$named" = 1 ] || velk_failed_log "e2e_velk of velk.exe" "$log"
    fi
    velk_gtest_counted "$results" || { velk_failed "e2e_velk of velk.exe wrote no report of its tests"; status=1; }
    # Wine's own processes would otherwise stay until the test command ends.
    velk_wine_stop "$WINEPREFIX"
    local left
    # By the prefix in their environment, which the processes of the look itself must not carry.
    left=$(env -u WINEPREFIX bash -c 'pids=$(grep -lzx "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null |
        cut -d/ -f3 | paste -sd,) && [ -n "$pids" ] && ps -o comm= -p "$pids" | paste -sd " "' left "$WINEPREFIX")
    if [ -n "$left" ]; then
        velk_failed "Wine's processes still ran after its server was stopped: $left"
        status=1
    fi
    return $status
}

# velk_gtest_counted <report>: adds the tests of a GoogleTest XML report to the stage's count.
velk_gtest_counted() {
    local counts
    counts=$(/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as ET
cases = list(ET.parse(sys.argv[1]).getroot().iter("testcase"))
skipped = sum(1 for c in cases if c.get("result") == "skipped" or c.get("status") == "notrun")
failed = sum(1 for c in cases if c.find("failure") is not None)
print(len(cases) - skipped, failed, skipped)' "$1" 2>/dev/null) || return 1
    # shellcheck disable=SC2086
    velk_counted $counts
}

velk_windows_main() {
    set -euo pipefail
    local shot=
    case "${1:-}" in
    "") ;;
    --screenshot) shot=$(realpath -m -- "${2:-$VELK_BUILD_DIR/screenshot-windows.png}") ;;
    *) echo "usage: scripts/windows.sh [--screenshot [FILE]]" >&2; exit 2 ;;
    esac
    velk_windows_build
    echo "velk: $VELK_WINDOWS_DIR/velk.exe and $VELK_WINDOWS_ZIP"
    [ -z "$shot" ] && return 0

    velk_need_packages xvfb xdotool x11-utils imagemagick
    velk_start_xvfb
    velk_wine_start
    cd "$VELK_WINDOWS_DIR"
    velk_spawn wine velk.exe >/dev/null 2>&1
    local pid=$VELK_SPAWNED window=
    for _ in $(seq 300); do
        window=$(xdotool search --name '^Velk Final$' 2>/dev/null) && window=${window%%$'\n'*} &&
            [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || { echo "velk: velk.exe ended before its window opened" >&2; exit 1; }
        sleep 0.1
    done
    [ -n "$window" ] || { echo "velk: no window appeared" >&2; exit 1; }
    mkdir -p "$(dirname "$shot")"
    # The window is black until the first frame is drawn.
    for _ in $(seq 100); do
        import -window "$window" "$shot" 2>/dev/null &&
            [ "$(convert "$shot" -format '%[fx:mean>0.2]' info: 2>/dev/null)" = 1 ] && break
        sleep 0.1
    done
    # With the right-button menu open: a click makes the window active first, as Windows wants.
    xdotool mousemove --window "$window" 400 400 click 1 mousemove --window "$window" 240 300 click 3
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^freeglut menu$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 0.3
    local geometry
    geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width/ {w=$NF} /Height/ {h=$NF} END {print w "x" h "+" x "+" y}')
    import -window root -crop "$geometry" +repage "$shot"
    echo "velk: screenshot of velk.exe under Wine saved to $shot"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    velk_windows_main "$@"
fi
