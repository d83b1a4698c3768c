#!/usr/bin/env bash
# check_release.sh: scripts/release.sh, run twice (from this checkout in $VELK_BUILD_DIR, then from a
# fresh clone of it, in its own build/, under another umask, time zone and locale, minutes later),
# makes the same bytes; SHA256SUMS verifies; the files hold what their names say; and the source
# tarball, unpacked outside any git checkout, builds and passes its unit tests. Before the second
# release, the README's commands in scripts/ that end by themselves (windows.sh and web.sh with
# --screenshot) run in the clone, and none may leave a file there that git would see: the release
# would call the checkout changed. Uses the X server of DISPLAY. With --configure-only (the test
# command's), it only installs what it uses itself.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
source "$VELK_ROOT/scripts/windows.sh"
source "$VELK_ROOT/tests/support/checks.sh"
source "$VELK_ROOT/tests/support/clone.sh"

# in_clone [VAR=value...] <command...>: one of the README's commands, run in the clone as a user
# would run it there: with the clone's build/, under umask 077, another time zone and the C locale,
# with Python free to write its bytecode, and without the test command's switches, which choose the
# stages of the run this check is a stage of (run alone, it has all the others left out: the clone's
# test.sh would then run no stage). Its output goes to a log, shown when it fails.
in_clone() {
    local log=$scratch/log start=$SECONDS vars=()
    while [[ $1 == *=* ]]; do
        vars+=("$1")
        shift
    done
    echo "-- $*"
    # What it fails or runs is its own, not this stage's: this check names it when it fails.
    if ! velk_run env -C "$clone" -u VELK_BUILD_DIR -u PYTHONDONTWRITEBYTECODE -u VELK_FAILED_TESTS \
        -u VELK_STAGE_TESTS -u VELK_ASAN -u VELK_LINUX -u VELK_WINDOWS -u VELK_WEB -u VELK_WEB_ENGINES \
        -u VELK_RELEASE -u VELK_FRESH TZ=Pacific/Kiritimati LC_ALL=C LANG=C "${vars[@]}" \
        bash -c 'umask 077 && exec "$@"' in-clone "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "$* in the clone"
        return 1
    fi
    checks=$((checks + 1))
    echo "   $((SECONDS - start)) s"
}

# The test command's builds stood in for, and its tests narrowed to the one that needs no build, the
# documents' links: what counts here is what the command itself leaves, not what the suite does
# (which the command has just run). Each of its stages still runs a test for real, as it must to pass.
test_command_in_clone() {
    mkdir -p "$scratch/stand-ins"
    printf '#!/bin/sh\n[ "$1" = --build ] && exit 0\nexec %q "$@"\n' "$(command -v cmake)" >"$scratch/stand-ins/cmake"
    printf '#!/bin/sh\nexec %q "$@" -R %q\n' "$(command -v ctest)" '^docs_links$' >"$scratch/stand-ins/ctest"
    chmod 755 "$scratch/stand-ins/cmake" "$scratch/stand-ins/ctest"
    in_clone PATH="$scratch/stand-ins:$PATH" VELK_WINDOWS=0 VELK_WEB=0 VELK_RELEASE=0 VELK_FRESH=0 scripts/test.sh
}

# Sourced (by the tests of the commands), it only defines the functions above.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

# The clone (git), the comparisons, and the source tarball's build with its tests.
velk_need_packages git diffoscope-minimal icoutils unzip "${VELK_BUILD_PACKAGES[@]}" libgtest-dev libx11-dev \
    libxtst-dev libxcomposite-dev python3
if [ "${1:-}" = --configure-only ]; then
    echo "velk: configure only: what the release check uses is installed; the release is not made"
    exit 0
fi

scratch=$(mktemp -d /tmp/velk-release-XXXXXX)
velk_at_exit rm -rf -- "$scratch"

first=$VELK_BUILD_DIR
# In a folder whose path holds what a shell or CMake treats specially: the same bytes must come out.
clone="$scratch/it's a \$path é/velk"
second=$clone/build
echo "== release in $first"
velk_run "$VELK_ROOT/scripts/release.sh" || { fail "scripts/release.sh in $first"; exit 1; }

echo "== the README's commands in a clone, $clone"
(umask 077 && velk_clone_checkout "$VELK_ROOT" "$clone")
changes=$(git -C "$clone" status --porcelain)
# The second release makes everything of ours afresh. It reuses freeglut built for Windows, an input
# it takes as it is, like the libraries of the machine.
mkdir -p "$second/windows"
cp -a "$first/windows/freeglut" "$second/windows/"
in_clone env -u DISPLAY scripts/run.sh || true
test_command_in_clone || true
in_clone scripts/package.sh || true
in_clone scripts/windows.sh --screenshot || true
in_clone scripts/web.sh --screenshot || true
# Its web part leaves the same files whichever engines it times; one is enough here.
in_clone VELK_WEB_ENGINES=chromium scripts/bench.sh --benchmark_filter=Matrix || true
expect "git status of the clone after the README's commands" "$(git -C "$clone" status --porcelain)" "$changes"
echo "== release in $second, umask 077, TZ=Pacific/Kiritimati, LC_ALL=C"
in_clone scripts/release.sh || true
for stage in "the Debian package" "the Windows program" "the web site" "the source"; do
    grep -qxF "== $stage" "$scratch/log" && grep -qE "^velk: $stage took [0-9]+ (s|min)" "$scratch/log" ||
        fail "release.sh did not say when $stage began and how long it took"
done
if [ -z "$changes" ]; then
    expect "version of the release from a clean clone" "$(sed -n 's/^velk: release \([^ ]*\) of commit .*/\1/p' "$scratch/log")" \
        "$(velk_version)"
fi

echo "== the two releases compared"
a=$first/dist b=$second/dist
expect "files of the second release" "$(ls -A "$b")" "$(ls -A "$a")"
differing=()
for path in "$a"/*; do
    name=${path##*/}
    [ -f "$b/$name" ] && ! cmp -s "$path" "$b/$name" && differing+=("$name")
done
if [ ${#differing[@]} -gt 0 ]; then
    fail "differ between the two releases: ${differing[*]}; diffoscope on the first:"
    diffoscope --no-progress --text "$scratch/diffoscope.txt" "$a/${differing[0]}" "$b/${differing[0]}" >/dev/null 2>&1 || true
    head -n 100 "$scratch/diffoscope.txt" >&2 || true
fi

echo "== the files of the release"
version=$(velk_release_version)
expect "files of the release" "$(ls -A "$a" | sort)" "$(printf '%s\n' SHA256SUMS "velk-$version-web.zip" \
    "velk-$version-windows-x64.zip" "velk-$version.tar.gz" "velk_${version}_amd64.deb" | sort)"
(cd "$a" && sha256sum --strict -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
expect "lines of SHA256SUMS" "$(wc -l <"$a/SHA256SUMS")" 4

deb=$a/velk_${version}_amd64.deb
expect "Version of the package" "$(dpkg-deb -f "$deb" Version 2>&1)" "$version"

zip=$a/velk-$version-windows-x64.zip
expect "entries of the Windows zip" "$(unzip -Z1 "$zip" | sort)" "$(printf "velk-$version/%s\n" "" README.txt \
    Wall.bmp car.bmp grass.bmp velk.exe | sort)"
unzip -q "$zip" -d "$scratch/windows"
exe=$scratch/windows/velk-$version/velk.exe
[ "$(${VELK_MINGW_PREFIX}-objdump -t "$exe" 2>&1 | grep -c '^\[')" = 0 ] || fail "velk.exe in the zip keeps its symbols"
"$VELK_ROOT/cmake/check-windows-resources.py" wrestool "$exe" "$version" "$VELK_ROOT/LICENSE" ||
    fail "the resources of velk.exe in the zip"

# The web zip holds the site's files at its root, exactly those the site and its service worker name.
web_files=$(source "$VELK_ROOT/scripts/web.sh" && printf '%s\n' "${VELK_WEB_FILES[@]}" | sort)
expect "entries of the web zip" "$(unzip -Z1 "$a/velk-$version-web.zip" | sort)" "$web_files"
expect "files the web zip's service worker keeps" \
    "$(unzip -p "$a/velk-$version-web.zip" velk-sw.js | sed -n 's/^const FILES = {\(.*\)};$/\1/p' | tr , '\n' |
        sed -E 's/^ *"([^"?]*)(\?v=[0-9a-f]+)?": .*/\1/' | sort)" \
    "$(grep -vx velk-sw.js <<<"$web_files")"

echo "== the source tarball, outside any git checkout"
tarball=$a/velk-$version.tar.gz
expect "top folders of the tarball" "$(tar tzf "$tarball" | cut -d/ -f1 | sort -u)" "velk-$version"
tar xzf "$tarball" -C "$scratch"
source=$scratch/velk-$version
if git -C "$source" rev-parse 2>/dev/null; then
    fail "$source lies in a git checkout"
fi
if velk_run cmake -S "$source" -B "$scratch/source-build" -DCMAKE_BUILD_TYPE=Release -DVELK_WERROR=ON >/dev/null &&
    velk_run bash -c 'set -o pipefail; cmake --build "$1" -j "$2" | sed -n "/warning\|error/p"' build \
        "$scratch/source-build" "$VELK_JOBS"; then
    # The bitmap corpus is found beside the checkout, not beside the scratch copy.
    VELK_BMPSUITE=${VELK_BMPSUITE:-$VELK_ROOT/../shared/bmpsuite} velk_ctest "$scratch/source-build" -L unit ||
        fail "the unit tests of the source tarball"
else
    fail "the source tarball does not build"
fi

velk_checks_done
echo "all checks passed"
