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
        share/applications/velk.desktop share/metainfo/org.example.velk.metainfo.xml share/man/man6/velk.6.gz \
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

    check_metainfo "$top/share/metainfo/org.example.velk.metainfo.xml" "$top/share/applications"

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

# releases <changelog | metainfo>: "version date" of each release, newest first: the changelog's
# entries with the date their trailer line gives, or the metainfo's <release> elements.
releases() {
    if [[ $1 == *.xml ]]; then
        /usr/bin/python3 -c 'import sys, xml.etree.ElementTree as ET
for r in ET.parse(sys.argv[1]).getroot().iter("release"): print(r.get("version"), r.get("date"))' "$1"
    else
        dpkg-parsechangelog -l "$1" --all --format rfc822 2>/dev/null | /usr/bin/python3 -c 'import sys, email.utils
for line in sys.stdin:
    key, _, value = line.partition(": ")
    if key == "Version": version = value.strip()
    if key == "Date": print(version, "%04d-%02d-%02d" % email.utils.parsedate_tz(value)[:3])'
    fi
}

# xml_texts <file> <path>: the text of each element of the file that the ElementTree path finds.
xml_texts() {
    /usr/bin/python3 -c 'import sys, xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot().iterfind(sys.argv[2]): print(e.text)' "$1" "$2"
}

# appstream_clean [options] <file>: appstreamcli has nothing to say of the file, not even a pedantic
# hint (for which it still reports success).
appstream_clean() {
    local said
    said=$(LC_ALL=C.UTF-8 appstreamcli validate --pedantic "$@" 2>&1) || { echo "$said"; return 1; }
    echo "$said"
    ! grep -qE '^[A-Z]: ' <<<"$said"
}

# check_metainfo <file> <applications dir>: what software centres read is valid AppStream to the
# pedantic, launches the desktop entry installed beside it, and lists the changelog's releases.
check_metainfo() {
    local metainfo=$1
    appstream_clean "$metainfo" || fail "appstreamcli validate --pedantic $metainfo"
    local launches
    launches=$(xml_texts "$metainfo" 'launchable[@type="desktop-id"]')
    [ -n "$launches" ] && [ -f "$2/$launches" ] || fail "the metainfo launches $launches, which is not in $2"
    expect "releases of the metainfo" "$(releases "$metainfo")" "$(releases "$VELK_ROOT/packaging/changelog")"
}

echo "== the AppStream metainfo with screenshots, and from a changelog of several entries"
# Nothing is published at the address, so the validator is kept from fetching the pictures; the
# names must be those of docs/. The changelog has what the real one will come to have: entries with
# no item and with several, an item over two lines, what XML and CMake's lists read specially, a day
# of one digit.
cat >"$scratch/entries.changelog" <<'CHANGELOG'
velk (1.1.0~rc1) unstable; urgency=medium

  * The menu [and its submenu] keep their labels; drags & <drops>
    go on as before.
  * A second item.

 -- The Velk developers <velk@example.org>  Tue,  5 Jan 2027 08:00:00 +0000

velk (1.0.0) unstable; urgency=medium

 -- The Velk developers <velk@example.org>  Tue, 15 Dec 2026 08:00:00 +0000
CHANGELOG
cmake -DTEMPLATE="$VELK_ROOT/packaging/velk.metainfo.xml.in" -DCHANGELOG="$scratch/entries.changelog" \
    -DSCREENSHOT_URL=https://velk.example.org/docs -DOUTPUT="$scratch/shots.metainfo.xml" \
    -P "$VELK_ROOT/cmake/metainfo.cmake"
appstream_clean --no-net "$scratch/shots.metainfo.xml" ||
    fail "appstreamcli validate --pedantic --no-net on the metainfo with screenshots"
expect "releases of the metainfo from the changelog of several entries" "$(releases "$scratch/shots.metainfo.xml")" \
    "$(releases "$scratch/entries.changelog")"
expect "items of its first release" "$(xml_texts "$scratch/shots.metainfo.xml" 'releases/release[1]/description/ul/li')" \
    "The menu [and its submenu] keep their labels; drags & <drops> go on as before."$'\n'"A second item."
shots=$(xml_texts "$scratch/shots.metainfo.xml" 'screenshots/screenshot/image')
[ -n "$shots" ] || fail "the metainfo with an address for its screenshots shows none"
for shot in $shots; do
    [[ $shot == https://velk.example.org/docs/* && -f $VELK_ROOT/docs/${shot##*/} ]] ||
        fail "the screenshot $shot is not one of docs/ at the address given"
done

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
# Hardening and stripping show as lintian's tags too, so its info level must stay clean as well, and
# its pedantic and experimental ones with it. Its temporary files go with the scratch folder: it
# leaves some behind.
said=$(TMPDIR=$scratch lintian --display-info --pedantic --display-experimental \
    --fail-on error,warning,info,pedantic,experimental "$deb" 2>/dev/null) || fail "lintian"
echo "${said:-lintian: nothing to say}"

echo "== the unpacked velk, started as its desktop entry says"
entry=$scratch/root/usr/share/applications/velk.desktop
VELK_INSTALLED_PROGRAM=$scratch/root$(sed -n 's/^Exec=//p' "$entry") \
    VELK_INSTALLED_DIR=$scratch/root$(sed -n 's/^Path=//p' "$entry") \
    "$checker" || fail "the unpacked velk"

velk_checks_done
echo "all checks passed"
