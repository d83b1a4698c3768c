#!/usr/bin/env bash
# check_package.sh <build dir> <installed_velk>: what `cmake --install` and the Debian package put on
# a machine. Installs the build into a scratch prefix (directly, and staged with DESTDIR for another
# prefix) and checks the tree; builds the package with scripts/package.sh and checks its fields, its
# contents and lintian's verdict; unpacks it into a scratch root and runs installed_velk against the
# velk in it, started as the package's desktop entry says. Uses the X server of DISPLAY, or a
# private one without.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
build=$(cd "$1" && pwd)
checker=$2

[ -n "${DISPLAY:-}" ] || velk_start_xvfb
scratch=$(mktemp -d /tmp/velk-package-XXXXXX)
velk_at_exit rm -rf -- "$scratch"

source "$VELK_ROOT/tests/support/checks.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }

# check_tree <root> <prefix> <bindir>: the tree installed under <root> for <prefix> (where it will
# be found at run time), with the program in <prefix>/<bindir>.
check_tree() {
    local prefix=$2 bindir=$3 top=$1$2
    echo "-- the tree for $prefix"
    local wanted got
    wanted=$(printf '%s\n' "$bindir/velk" share/velk/grass.bmp share/velk/Wall.bmp share/velk/car.bmp \
        share/applications/velk.desktop share/man/man6/velk.6.gz \
        share/doc/velk/README.md share/doc/velk/copyright share/doc/velk/LICENSE share/doc/velk/changelog.gz \
        share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/velk.png \
        $(cd "$VELK_ROOT" && printf 'share/doc/velk/%s\n' docs/*.md docs/*.png) | sort)
    got=$(cd "$top" && find . ! -type d | sed 's|^\./||' | sort)
    expect "files under $top" "$got" "$wanted"
    # Read by everyone, written by the owner only; the program runs.
    got=$(cd "$top" && find . -type d ! -perm 755 -o ! -type d ! -type l ! -path "./$bindir/velk" ! -perm 644 \
        -o -path "./$bindir/velk" ! -perm 755)
    expect "files with other permissions" "$got" ""
    # The README and the documents it links, read where they are installed.
    expect "the LICENSE link" "$(readlink "$top/share/doc/velk/LICENSE")" copyright
    /usr/bin/python3 "$VELK_ROOT/tests/docs/check_links.py" "$top/share/doc/velk" || fail "links of the installed documents"

    local file
    for file in grass.bmp Wall.bmp car.bmp; do
        cmp -s "$top/share/velk/$file" "$VELK_ROOT/assets/$file" || fail "share/velk/$file is not assets/$file"
    done
    for file in "$top"/share/icons/hicolor/*/apps/velk.png; do
        expect "size of $file" "$(identify -format '%wx%h' "$file")" "$(basename "$(dirname "$(dirname "$file")")")"
    done

    local entry=$top/share/applications/velk.desktop
    desktop-file-validate "$entry" || fail "desktop-file-validate on $entry"
    expect "Exec of the desktop entry" "$(sed -n 's/^Exec=//p' "$entry")" "$prefix/$bindir/velk"
    expect "Path of the desktop entry" "$(sed -n 's/^Path=//p' "$entry")" "$prefix/share/velk"

    local said
    said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$top/share/man/man6/velk.6.gz" 2>&1 >/dev/null)
    expect "man --warnings on velk.6.gz" "$said" ""
    # The copyright file carries the licence word for word.
    expect "the licence in the copyright file" \
        "$(sed -n '/^License:/,$p' "$top/share/doc/velk/copyright" | sed '1d; s/^ //; s/^\.$//')" \
        "$(sed '1,2d' "$VELK_ROOT/LICENSE")"
    zcat "$top/share/doc/velk/changelog.gz" >"$scratch/changelog"
    expect "version of the changelog" "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" "$version"

    got=$(grep -rlF -e "$build" -e "$scratch/stage" "$top" || true)
    expect "files naming the build or staging directory" "$got" ""
}

echo "== cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "" "$scratch/prefix" bin
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/velk >/dev/null
check_tree "$scratch/stage" /opt/velk bin

echo "== the Debian package"
deb=$("$VELK_ROOT/scripts/package.sh" | tail -n 1)
arch=$(dpkg --print-architecture)
expect "package file" "$deb" "$VELK_BUILD_DIR/velk_${version}_$arch.deb"
dpkg-deb --info "$deb"
expect "Package" "$(dpkg-deb -f "$deb" Package)" velk
expect "Version" "$(dpkg-deb -f "$deb" Version)" "$version"
expect "Architecture" "$(dpkg-deb -f "$deb" Architecture)" "$arch"
expect "Section" "$(dpkg-deb -f "$deb" Section)" games
address='^[^<]+ <[^@ ]+@[^> ]+>$'
[[ $(dpkg-deb -f "$deb" Maintainer) =~ $address ]] || fail "Maintainer is not 'name <address>'"
description=$(dpkg-deb -f "$deb" Description)
if [ -z "$(head -n 1 <<<"$description")" ] || [ "$(wc -l <<<"$description")" -lt 3 ]; then
    fail "Description lacks a summary or a long description"
fi

dpkg-deb -x "$deb" "$scratch/root"
# Depends is what dpkg-shlibdeps makes of the binary's libraries.
mkdir -p "$scratch/shlibs/debian"
printf 'Source: velk\n\nPackage: velk\nArchitecture: any\n' >"$scratch/shlibs/debian/control"
shlibs=$(cd "$scratch/shlibs" && dpkg-shlibdeps -O "$scratch/root/usr/games/velk" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
expect "Depends" "$(dpkg-deb -f "$deb" Depends)" "$shlibs"

dpkg-deb --contents "$deb" | tee "$scratch/contents"
got=$(awk '$2 != "root/root" { print $6 }' "$scratch/contents")
expect "entries not owned by root" "$got" ""
check_tree "$scratch/root" /usr games
[[ $(file -b "$scratch/root/usr/games/velk") == *", stripped"* ]] || fail "usr/games/velk is not stripped"

echo "-- lintian"
# Hardening and stripping show as lintian's tags too, so its info level must stay clean as well.
# Its temporary files go with the scratch folder: it leaves some behind.
said=$(TMPDIR=$scratch lintian --display-info --pedantic --fail-on error,warning,info "$deb" 2>/dev/null) || fail "lintian"
echo "${said:-lintian: nothing to say}"

echo "== the unpacked velk, started as its desktop entry says"
entry=$scratch/root/usr/share/applications/velk.desktop
VELK_INSTALLED_PROGRAM=$scratch/root$(sed -n 's/^Exec=//p' "$entry") \
    VELK_INSTALLED_DIR=$scratch/root$(sed -n 's/^Path=//p' "$entry") \
    "$checker" || fail "the unpacked velk"

velk_checks_done
echo "all checks passed"
