#!/usr/bin/env bash
# Builds the Debian package build/velk_<version>_amd64.deb (in $VELK_BUILD_DIR if set): a Release build with Debian's usual
# hardening flags, installed under /usr with the program in /usr/games as Debian keeps games,
# stripped, its Depends worked out by dpkg-shlibdeps from the libraries the binary links. Prints the
# package's path.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

velk_need_packages "${VELK_BUILD_PACKAGES[@]}" "${VELK_PACKAGING_PACKAGES[@]}"
# The tree is packaged with the modes it is installed with, and the install makes directories as
# the umask lets it, so directories come out 0755 however strict the caller's umask.
umask 022
# Every time in the package is the commit's, so that the same commit packs to the same bytes.
velk_source_date
# From the top of the tree: the flags map it to "." in the binary's debugging paths.
cd "$VELK_ROOT"
# All of Debian's hardening (bindnow too); CMake's Release flags come after these and keep -O3.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
dir="$VELK_BUILD_DIR/package"
velk_build --brief "$dir" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games -DVELK_VERSION_SUFFIX="${VELK_VERSION_SUFFIX:-}" \
    -DVELK_SCREENSHOT_URL="${VELK_SCREENSHOT_URL:-}" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
rm -f "$dir"/velk_*.deb
# libarchive, which CPack packs with, cannot read a path beyond ASCII in the C locale.
if ! said=$(cd "$dir" && LC_ALL=C.UTF-8 cpack -G DEB 2>&1); then
    echo "$said" >&2
    exit 1
fi
deb=$(cd "$dir" && ls velk_*.deb)
mv "$dir/$deb" "$VELK_BUILD_DIR/$deb"
echo "$VELK_BUILD_DIR/$deb"
