#!/usr/bin/env bash
# Makes every file of a release in build/dist/ (or $VELK_BUILD_DIR/dist), each named with the
# project's version:
#   velk_<version>_amd64.deb          the Debian package, as scripts/package.sh makes it
#   velk-<version>-windows-x64.zip    velk.exe, the three bitmaps and README.txt in velk-<version>/
#   velk-<version>-web.zip            the web site, as scripts/web.sh makes it
#   velk-<version>.tar.gz             the source of the commit, in velk-<version>/
#   SHA256SUMS                        their checksums: `sha256sum -c SHA256SUMS` in that folder
# The same commit gives the same bytes, whatever the build directory, the time, the umask, the
# time zone or the locale. A checkout with uncommitted changes still builds, and its version ends
# in "+dirty".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$VELK_ROOT/scripts/windows.sh"
source "$VELK_ROOT/scripts/web.sh"

start=$SECONDS
velk_need_packages git gzip python3 "${VELK_BUILD_PACKAGES[@]}" "${VELK_PACKAGING_PACKAGES[@]}"
git -C "$VELK_ROOT" rev-parse --verify -q HEAD >/dev/null ||
    { echo "velk: a release is made from a git checkout with a commit; $VELK_ROOT is none" >&2; exit 1; }

# Nothing of the caller's setting goes into the files.
umask 022
export TZ=UTC LC_ALL=C.UTF-8
unset SOURCE_DATE_EPOCH
velk_source_date
version=$(velk_release_version)
export VELK_VERSION_SUFFIX=${version#"$(velk_version)"}
commit=$(git -C "$VELK_ROOT" rev-parse HEAD)
echo "velk: release $version of commit $commit"
if [ -n "$VELK_VERSION_SUFFIX" ]; then
    echo "velk: the checkout has uncommitted changes (git status); the version says so: $version" >&2
fi

dist=$VELK_BUILD_DIR/dist
rm -rf "$dist"
mkdir -p "$dist"

# Each stage checks its own steps: set -e does not reach into it.
release_deb() {
    velk_run "$VELK_ROOT/scripts/package.sh" >"$dist/.package-path" || return 1
    deb=$(tail -n 1 "$dist/.package-path")
    rm "$dist/.package-path"
    cp "$deb" "$dist/"
}
velk_stage "the Debian package" release_deb

release_windows() {
    velk_windows_build && cp "$VELK_WINDOWS_ZIP" "$dist/"
}
velk_stage "the Windows program" release_windows

release_web() {
    velk_web_build && cp "$VELK_WEB_DIR/velk-web.zip" "$dist/velk-$version-web.zip"
}
velk_stage "the web site" release_web

# The commit's tree, or with uncommitted changes the working tree as built (untracked files too,
# ignored ones not), made a commit of the same time through an index of our own: the checkout and
# its index are left as they are.
release_source() {
    local tree=$commit index
    if [ -n "$VELK_VERSION_SUFFIX" ]; then
        index=$(mktemp) || return 1
        velk_at_exit rm -f -- "$index"
        export GIT_AUTHOR_NAME=velk GIT_AUTHOR_EMAIL=velk@localhost GIT_COMMITTER_NAME=velk \
            GIT_COMMITTER_EMAIL=velk@localhost GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH +0000" \
            GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH +0000"
        GIT_INDEX_FILE=$index git -C "$VELK_ROOT" read-tree HEAD &&
            GIT_INDEX_FILE=$index git -C "$VELK_ROOT" add -A &&
            tree=$(git -C "$VELK_ROOT" commit-tree -p HEAD -m "$version" \
                "$(GIT_INDEX_FILE=$index git -C "$VELK_ROOT" write-tree)") || return 1
    fi
    # Modes as in the repository less group and other write, whatever git's configuration says; no
    # name or time in the gzip header.
    git -C "$VELK_ROOT" -c tar.umask=022 -c core.autocrlf=false archive --format=tar \
        --prefix="velk-$version/" "$tree" | gzip -9n >"$dist/velk-$version.tar.gz"
}
velk_stage "the source" release_source

(cd "$dist" && sha256sum -- *.deb *.zip *.tar.gz >SHA256SUMS)
echo "velk: the release is in $dist ($(velk_duration $((SECONDS - start)))):"
(cd "$dist" && stat -c '%10s  %n' -- * && cat SHA256SUMS)
