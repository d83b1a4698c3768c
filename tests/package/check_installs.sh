#!/usr/bin/env bash
# check_installs.sh: every install line of the README and docs/install.md, run as a person runs
# them, an ordinary user with sudo in a clone in their home: each install after every other, and
# each removal after its install. None may fail, and none may leave a file in the user's clone that
# is not the user's (an install as root did, and the next install without root failed on it).
#
# It all happens in a copy of this machine made for it: an overlay of the root file system in a
# mount and PID namespace of its own, where the user, the package and the installs into /usr/local
# are written to memory and go with it. The user has a home of 0700, as Debian makes it, a login
# shell's environment and its limit of 1024 open files. Needs root, and the right to mount (which a
# container may not give); prints "skipped: ..." without.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: making a copy of this machine with a user of its own needs root"
    exit 0
fi
# The copy lives in memory mounted on an empty folder, in the namespaces alone: nothing of it is
# written here, and all of it goes when they end, however this ends.
if [ -z "${VELK_INSTALLS_SCRATCH:-}" ]; then
    scratch=$(mktemp -d /tmp/velk-installs-XXXXXX)
    velk_at_exit rmdir -- "$scratch"
    # shellcheck disable=SC2016
    if ! unshare --mount --propagation private sh -c 'mount -t tmpfs velk-installs "$1" && mkdir "$1/u" "$1/w" "$1/m" &&
        mount -t overlay overlay -o "lowerdir=/,upperdir=$1/u,workdir=$1/w" "$1/m"' probe "$scratch" 2>/dev/null; then
        echo "skipped: this machine does not let root mount a copy of it in a namespace of its own (a container?)"
        exit 0
    fi
    velk_need_packages sudo git
    velk_run unshare --mount --propagation private --pid --fork --kill-child \
        env VELK_INSTALLS_SCRATCH="$scratch" "$BASH" "${BASH_SOURCE[0]}" "$@"
    exit
fi
scratch=$VELK_INSTALLS_SCRATCH
source "$VELK_ROOT/tests/support/checks.sh"

# The lines, as the documents give them (the comments after them left out), in an order that puts
# each of the four installs after each of the others: system-wide, into ~/.local, staged, the package.
deps="sudo apt install cmake make g++ pkg-config freeglut3-dev libglu1-mesa-dev"
configure="cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF"
build="cmake --build build/release -j2"
system="sudo cmake --install build/release --strip"
home="cmake --install build/release --strip --prefix ~/.local"
staged="DESTDIR=~/velk-stage cmake --install build/release --strip"
package=scripts/package.sh
package_install="sudo apt install ./build/velk_*.deb"
unmanifest="xargs -d '\\n' sudo rm -f < build/release/install_manifest.txt"
package_remove="sudo apt remove velk"
steps=("$deps" "$configure" "$build" "$system" "$home" "$staged" "$package" "$package_install" "$staged" "$home"
    "$system" "$unmanifest" "$configure" "$build" "$package_remove")

echo "== the lines are the documents'"
lines=$(sed -n 's/^    \([^ #].*[^ ]\)/\1/p' "$VELK_ROOT/docs/install.md" | sed 's/ *# .*//')
for line in "${steps[@]}"; do
    grep -qxF -- "$line" <<<"$lines"$'\n'"$(sed -n 's/^    //p' "$VELK_ROOT/README.md")" ||
        fail "not a line of docs/install.md or the README: $line"
done
while IFS= read -r line; do
    run=0
    for step in "${steps[@]}"; do
        [ "$step" = "$line" ] && run=1
    done
    [ "$run" = 1 ] || fail "a line of docs/install.md that is not run here: $line"
done <<<"$lines"

mount -t tmpfs -o mode=755 velk-installs "$scratch"
mkdir "$scratch/upper" "$scratch/work" "$scratch/root" "$scratch/logs"
root=$scratch/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=755 tmpfs "$root/run"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"

user=velk-installs
chroot "$root" useradd --create-home --shell /bin/bash "$user"
chmod 700 "$root/home/$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"

# The clone: this checkout's commit, with its uncommitted changes copied over.
clone=/home/$user/velk
git clone -q --no-checkout -- "$VELK_ROOT" "$root$clone"
git -C "$root$clone" checkout -q --detach "$(git -C "$VELK_ROOT" rev-parse HEAD)"
while IFS= read -r -d '' f; do
    if [ -e "$VELK_ROOT/$f" ] || [ -L "$VELK_ROOT/$f" ]; then
        (cd "$VELK_ROOT" && cp -a --parents -- "$f" "$root$clone/")
    else
        rm -f -- "$root$clone/$f"
    fi
done < <(git -C "$VELK_ROOT" diff -z --name-only HEAD; git -C "$VELK_ROOT" ls-files -z --others --exclude-standard)
chroot "$root" chown -R "$user:$user" "$clone"

uid=$(chroot "$root" id -u "$user")

# as_user <line>: the line in the clone, in the user's login shell, which answers yes when asked
# (apt remove asks).
as_user() {
    chroot "$root" su --login "$user" --shell /bin/bash --command "ulimit -Sn 1024 && cd ~/velk && $1" <<<y
}

step=0
for line in "${steps[@]}"; do
    step=$((step + 1))
    log=$scratch/logs/$step.log
    echo "== $line"
    start=$SECONDS
    if ! as_user "$line" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        fail "$line"
    fi
    # What apt notes, warns of or refuses, for the record.
    grep -E '^[NWE]: ' "$log" || true
    echo "   $((SECONDS - start)) s"
    expect "files in the clone not the user's, after $line" "$(cd "$root$clone" && find . ! -uid "$uid")" ""
    case $line in
    "$system") [ -x "$root/usr/local/bin/velk" ] || fail "no /usr/local/bin/velk after $line" ;;
    "$home") [ -x "$root/home/$user/.local/bin/velk" ] || fail "no ~/.local/bin/velk after $line" ;;
    "$staged") [ -x "$root/home/$user/velk-stage/usr/local/bin/velk" ] || fail "no staged velk after $line" ;;
    "$package_install")
        [ -x "$root/usr/games/velk" ] || fail "no /usr/games/velk after $line"
        [[ $'\n'$(as_user "man -aw velk")$'\n' == *$'\n'/usr/share/man/man6/velk.6.gz$'\n'* ]] ||
            fail "man finds no /usr/share/man/man6/velk.6.gz after $line" ;;
    "$unmanifest")
        expect "what is left of the install into /usr/local" \
            "$(cd "$root/usr/local" && find . -path '*velk*' ! -type d)" "" ;;
    "$package_remove") [ ! -e "$root/usr/games/velk" ] || fail "/usr/games/velk is left after $line" ;;
    esac
done

velk_checks_done
echo "all checks passed"
