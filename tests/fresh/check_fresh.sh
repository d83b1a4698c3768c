#!/usr/bin/env bash
# check_fresh.sh: the README's two commands on a freshly made minimal Debian 12, as a new machine
# (a container, a cloud image) meets them: a system made with `debootstrap --variant=minbase
# bookworm` in a directory of its own, a clone of this checkout in it (its uncommitted changes
# copied over), and each command run there as root in a chroot with an empty environment. Prints
# each command's result and time, and removes the system at the end, however it ends (Ctrl-C too).
#
#   tests/fresh/check_fresh.sh [options] [NAME=value...]
#
#   (no option)        scripts/run.sh, then scripts/test.sh in full (40 minutes and more on 2 cores)
#   --cheap            scripts/run.sh, then scripts/test.sh --configure-only: every stage installs
#                      what it uses and configures its builds, and nothing more is built or tested
#                      (the test command's own fresh-machine stage)
#   --only run|test    one of the two commands
#   --dir DIR          make the system in DIR, a new or empty directory (default: a new one under
#                      /var/tmp); its path may hold letters, digits and "/._+-" only
#   --in-memory        make the system in memory (a tmpfs), when there is enough of it: faster to
#                      install into, and gone at once at the end
#   --user NAME        run the commands as a person at their desktop would: an ordinary user NAME
#                      with sudo rights (sudo installed for it; no password, as nobody is there to
#                      type one), a home of mode 0700 with the clone in ~/velk, in a login shell
#                      (su -) whose soft limit on open files is 1024 and hard one 524288 (or this
#                      machine's, where root may not raise it), as systemd gives a login session;
#                      and check that the test command left the home as it found it (the clone
#                      aside, in which git must see no change) and that, while installing, both
#                      printed a line at least every 30 s
#   --keep             leave the system in place at the end, for a look
#   --configure-only   install what this check uses on this machine, and stop
#   --can-run          say whether this machine can make the system (root, namespaces, mounts):
#                      exit 0 if so, else say why not in one line and exit 1
#   NAME=value         set for the commands in the system, e.g. VELK_WINDOWS=0 VELK_WEB=0 to test
#                      some stages only
#
# The system gets from this machine only what a machine on the same network would have been set up
# with: this machine's local certificate authorities (those in /usr/local/share/ca-certificates,
# which the system's ca-certificates takes in when a command installs it), apt's sources (those
# whose signing keys a fresh Debian has), apt's proxy settings and Acquire::Check-Valid-Until and
# Check-Date if set, the proxy variables (http_proxy and its kin) if set, and resolv.conf; besides,
# the /etc/hosts every installed system has and debootstrap does not write, and dpkg's
# force-unsafe-io, as container images have it, since the system is thrown away. The commands see
# HOME=/root and root's usual PATH (with --user, what su - gives NAME), nothing else of this
# environment (no DISPLAY, no NODE_EXTRA_CA_CERTS), and as root test.sh gets VELK_FRESH=0, so that it
# does not make a system of its own in turn. They run in namespaces of their own: their processes
# and mounts (/proc, /sys, /dev, /run) are not this machine's, and end with them. Needs root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

usage() {
    echo "usage: tests/fresh/check_fresh.sh [--cheap | --only run|test] [--dir DIR] [--in-memory | --keep]" \
        "[--user NAME] [--configure-only] [NAME=value...]" >&2
    exit 2
}
# Why this machine cannot make the system and run the commands in it, if it cannot: the check and
# each command run in namespaces of their own and mount file systems there, which a chroot (its /
# no mount point) and a container without the right to mount refuse.
cannot_run() {
    local probe error
    if [ "$(id -u)" -ne 0 ]; then
        echo "it needs root: debootstrap, chroot and mounts"
        return 0
    fi
    probe=$(mktemp -d) || { echo "it cannot make a temporary folder"; return 0; }
    error=$(unshare --mount --propagation private --pid --fork --uts --ipc mount -t tmpfs velk-probe "$probe" 2>&1)
    local status=$?
    rmdir -- "$probe"
    [ "$status" -ne 0 ] || return 1
    error=${error%%$'\n'*}
    case $error in
    *"Invalid argument"*) echo "it cannot make a mount namespace here, as in a chroot, whose / is no mount point ($error)" ;;
    *) echo "it cannot make the namespaces and mounts it runs in here, as in a container without the right to mount ($error)" ;;
    esac
}

arguments=("$@") commands=(run test) test_args=() dir='' keep=0 memory=0 vars=() user=
while [ $# -gt 0 ]; do
    case $1 in
    --can-run)
        why=$(cannot_run) || exit 0
        echo "$why"
        exit 1 ;;
    --cheap) commands=(run test) test_args=(--configure-only) ;;
    --only)
        case ${2:-} in run | test) commands=("$2") ;; *) usage ;; esac
        shift ;;
    --dir) [ $# -ge 2 ] || usage; dir=$2; shift ;;
    --keep) keep=1 ;;
    --in-memory) memory=1 ;;
    --user)
        [[ ${2:-} =~ ^[a-z][a-z0-9-]*$ ]] || usage
        user=$2
        shift ;;
    --configure-only) VELK_CONFIGURE_ONLY=1 ;;
    [A-Za-z_]*=*) vars+=("$1") ;;
    *) usage ;;
    esac
    shift
done

if why=$(cannot_run); then
    echo "velk: the fresh-machine check cannot run: $why" >&2
    exit 2
fi
# debootstrap to make the system, git to clone into it, imagemagick to compare run.sh's screenshot.
velk_need_packages debootstrap git imagemagick
if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then
    echo "velk: configure only: what the fresh-machine check uses is installed; no system made"
    exit 0
fi
[ "$memory" = 0 ] || [ "$keep" = 0 ] || usage
# The whole check in a mount namespace of its own: what it mounts goes with it, however it ends.
if [ -z "${VELK_FRESH_OWN_MOUNTS:-}" ]; then
    exec unshare --mount --propagation private env VELK_FRESH_OWN_MOUNTS=1 "$BASH" "${BASH_SOURCE[0]}" "${arguments[@]}"
fi
source "$VELK_ROOT/tests/support/checks.sh"
source "$VELK_ROOT/tests/support/clone.sh"

if [ -z "$dir" ]; then
    dir=$(mktemp -d /var/tmp/velk-fresh-XXXXXX)
elif [[ $dir == *[^A-Za-z0-9/._+-]* ]]; then
    echo "velk: debootstrap cannot make a system in $dir: give a path of letters, digits and /._+- only" >&2
    exit 2
else
    mkdir -p -- "$dir"
    dir=$(realpath -- "$dir")
    [ -z "$(ls -A -- "$dir")" ] || { echo "velk: $dir is not empty" >&2; exit 2; }
fi
# The system, the clone in it, and the room they need: a few GB once compilers and browsers are in.
system=$dir/debian
clone=/root/velk
[ -z "$user" ] || clone=/home/$user/velk
logs=$dir/logs
if [ "$keep" = 1 ]; then
    velk_at_exit echo "velk: the system is kept in $system"
else
    velk_at_exit velk_remove_tree "$dir"
fi
need=12
[ "${#test_args[@]}" = 0 ] || need=8
if [ "$memory" = 1 ]; then
    # Beside the system, the commands' compilers and browsers need memory of their own.
    free=$(awk '$1 == "MemAvailable:" { print int($2 / 1048576) }' /proc/meminfo)
    if [ "$free" -ge $((need + 4)) ]; then
        mount -t tmpfs -o mode=755,size=${need}G velk-fresh "$dir"
        velk_at_exit umount -l "$dir"
    else
        echo "velk: $free GB of memory available, too little to make the system in: it goes in $dir"
        memory=0
    fi
fi
free=$(df -P -k -- "$dir" | awk 'NR == 2 { print int($4 / 1048576) }')
if [ "$free" -lt "$need" ]; then
    echo "velk: $free GB free in $dir; the fresh-machine check needs $need GB" >&2
    exit 1
fi
mkdir -p "$logs"

# apt's sources here, and the mirror debootstrap fetches from: the first that carries bookworm.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
done
mirror=
[ ${#sources[@]} -eq 0 ] || mirror=$(awk '
    /^[[:space:]]*deb[[:space:]]/ && / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }
    /^URIs:/ { uri = $2 }
    /^$/ { uri = "" }
    /^Suites:/ && / bookworm( |$)/ && uri != "" { print uri; exit }' "${sources[@]}")
mirror=${mirror:-http://deb.debian.org/debian}

start=$SECONDS
echo "== a fresh Debian 12: debootstrap --variant=minbase bookworm $system $mirror"
# In a mount namespace of its own: whatever it mounts in the system goes with it.
if ! velk_run unshare --mount --propagation private debootstrap --variant=minbase bookworm "$system" "$mirror" \
    >"$logs/debootstrap.log" 2>&1; then
    tail -n 30 "$logs/debootstrap.log" >&2
    fail "debootstrap --variant=minbase bookworm"
    velk_checks_done
fi
made=$((SECONDS - start))
echo "velk: made in $(velk_duration "$made") ($(du -sh -- "$system" | cut -f1))"

# What a machine on this network would have been set up with (see the top).
echo "== what this machine's network needs, carried over"
mkdir -p "$system/usr/local/share/ca-certificates"
for f in /usr/local/share/ca-certificates/*; do
    [ -e "$f" ] || continue
    cp -r -- "$f" "$system/usr/local/share/ca-certificates/"
    echo "velk: local certificate authority ${f##*/}"
done
cp -L /etc/resolv.conf "$system/etc/resolv.conf"
# debootstrap writes no hosts file; every installed system has one, and browsers' drivers are
# reached as localhost.
printf '127.0.0.1\tlocalhost\n127.0.1.1\tvelk-fresh\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$system/etc/hosts"
# dpkg without a sync after each file, and apt without the packages it has installed, as container
# images have them: the system is thrown away after.
echo force-unsafe-io >"$system/etc/dpkg/dpkg.cfg.d/velk-unsafe-io"
echo 'APT::Keep-Downloaded-Packages "false";' >"$system/etc/apt/apt.conf.d/90velk-keep-no-packages"
carried=0
for f in "${sources[@]}"; do
    missing=
    for key in $(sed -n 's/.*[Ss]igned-[Bb]y[:=][[:space:]]*\([^] ]*\).*/\1/p' "$f"); do
        [ -e "$system$key" ] || missing=$key
    done
    if [ -n "$missing" ]; then
        echo "velk: not the apt source $f: its key $missing is not on a fresh Debian"
        continue
    fi
    # debootstrap's own list gives way to the machine's.
    [ "$carried" = 1 ] || rm -f "$system/etc/apt/sources.list"
    carried=1
    mkdir -p "$system$(dirname "$f")"
    cp -- "$f" "$system$f"
    echo "velk: apt source $f"
done
apt-config dump | grep -E '^Acquire::([a-z]+::)?(Proxy|Check-Valid-Until|Check-Date)' \
    >"$system/etc/apt/apt.conf.d/90velk-network" || rm -f "$system/etc/apt/apt.conf.d/90velk-network"
[ ! -e "$system/etc/apt/apt.conf.d/90velk-network" ] ||
    echo "velk: apt settings: $(tr '\n' ' ' <"$system/etc/apt/apt.conf.d/90velk-network")"
environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for name in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    if [ -n "${!name:-}" ]; then
        environment+=("$name=${!name}")
        echo "velk: $name"
    fi
done

if [ -n "$user" ]; then
    echo "== $user, with sudo rights, its home 0700"
    if ! chroot "$system" /usr/bin/env -i "${environment[@]}" bash -c '
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo &&
        useradd --create-home --shell /bin/bash --groups sudo "$1" && chmod 700 "/home/$1" &&
        echo "$1 ALL=(ALL:ALL) NOPASSWD: ALL" >"/etc/sudoers.d/velk-$1"' make-user "$user" >"$logs/user.log" 2>&1; then
        tail -n 30 "$logs/user.log" >&2
        fail "making the user $user"
        velk_checks_done
    fi
fi

echo "== a clone of $VELK_ROOT in $clone"
velk_clone_checkout "$VELK_ROOT" "$system$clone"
[ -z "$(git -C "$VELK_ROOT" status --porcelain)" ] || echo "velk: the checkout's uncommitted changes copied over"
home=
if [ -n "$user" ]; then
    chroot "$system" chown -R "$user:$user" "$clone"
    home=$system/home/$user
fi

# home_state: what is in the user's home but the clone: names, types, modes and owners, and of files
# their sizes and times; then what git sees changed in the clone. Not sudo's mark of a user of the
# sudo group who has used it, which it makes the first time, whoever asks it to.
home_state() {
    find "$home" \( -path "$home/velk" -o -path "$home/.sudo_as_admin_successful" \) -prune -o \
        \( -type d -printf '%P %y %m %u\n' \) -o -printf '%P %y %m %u %s %T@\n' | sort
    # This machine's git, as the user (the system has none until a command installs it).
    setpriv --reuid="$(stat -c %u "$home")" --regid="$(stat -c %g "$home")" --clear-groups \
        env HOME=/nonexistent git -C "$system$clone" status --porcelain 2>&1
}

# in_system <log> [NAME=value...] <command...>: runs the command in the clone, as root in the system
# with only the variables given (with --user, as the user in a login shell, given those variables
# and a login session's limit on open files), in PID, mount, UTS and IPC namespaces of its own:
# whatever it starts or mounts ends with it. Its output goes to the log too, and each line with the
# time it came to <log>.times.
# shellcheck disable=SC2016
in_system() {
    local log=$1 command
    shift
    if [ -n "$user" ]; then
        local given=() names=()
        while [[ ${1:-} == [A-Za-z_]*=* ]]; do
            given+=("$1")
            shift
        done
        # What su - keeps of the environment: the network's variables; the commands' own are given
        # on the command line, as a person types them.
        for p in "${environment[@]}"; do
            [[ $p == HOME=* || $p == PATH=* ]] || names+=("${p%%=*}")
        done
        printf -v command '%q ' "${given[@]}" "$@"
        # A machine that keeps root from raising the hard limit keeps its own, over 1024 all the same.
        set -- /usr/bin/env -i "${environment[@]}" bash -c 'ulimit -Hn 524288 2>/dev/null; ulimit -Sn 1024 &&
            echo "velk-fresh: open files: $(ulimit -Sn), at most $(ulimit -Hn)" &&
            exec su ${1:+--whitelist-environment="$1"} - "$2" -c "$3"' as-user "$(IFS=,; echo "${names[*]}")" "$user" \
            "cd ~/velk && env ${command% }"
    else
        set -- /usr/bin/env -i -C "$clone" "$@"
    fi
    velk_run unshare --pid --fork --kill-child --mount --propagation private --uts --ipc bash -c '
        set -eo pipefail
        system=$1 log=$2
        shift 2
        mount -t proc proc "$system/proc"
        mount -t sysfs sysfs "$system/sys"
        mount --rbind /dev "$system/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$system/dev/shm"
        mount -t tmpfs -o mode=755 tmpfs "$system/run"
        hostname velk-fresh
        chroot "$system" "$@" 2>&1 | while IFS= read -r line; do
            printf "%(%s)T %s\n" -1 "$line" >>"$log.times"
            printf "%s\n" "$line"
        done | tee -- "$log"' in-system "$system" "$log" "$@"
}

# longest_silence_installing <log>: the longest time, in seconds, between two lines of the command
# while it installed packages (from each "velk: installing" to the first line after it that is not
# apt's progress), and the line it waited for.
longest_silence_installing() {
    awk '{ time = $1; sub(/^[0-9]+ /, "") }
        installing && time - last > longest { longest = time - last; before = $0 }
        /^velk: installing / { installing = 1; last = time; next }
        installing && !/^velk: (apt: |[0-9]+ packages to install: )/ { installing = 0 }
        { last = time }
        END { print longest + 0, before }' "$1.times"
}

results=()
for command in "${commands[@]}"; do
    # Around the test command: run.sh shows the program, which like any OpenGL program keeps Mesa's
    # shader cache in ~/.cache.
    [ -z "$home" ] || [ "$command" != test ] || home_before=$(home_state)
    case $command in
    run) line=(scripts/run.sh) run_vars=("${environment[@]}" "${vars[@]}") ;;
    test) line=(scripts/test.sh "${test_args[@]}") run_vars=("${environment[@]}" VELK_FRESH=0 "${vars[@]}") ;;
    esac
    # As a user, the test command leaves out the fresh-machine stage itself, saying why.
    [ -z "$user" ] || run_vars=("${vars[@]}")
    said="${vars[*]:+${vars[*]} }${line[*]}"
    echo "== $said, in the fresh system"
    start=$SECONDS status=0
    in_system "$logs/$command.log" "${run_vars[@]}" "${line[@]}" || status=$?
    took=$((SECONDS - start))
    results+=("$(printf '%-12s %14s  %s' "status $status" "$(velk_duration "$took")" "$said")")
    expect "status of $said in a fresh Debian 12" "$status" 0
    case $command in
    run)
        shot=$system$clone/build/screenshot.png
        if [ "$status" = 0 ]; then
            expect "pixels of its screenshot that differ from docs/screenshot.png" \
                "$(compare -metric AE "$shot" "$VELK_ROOT/docs/screenshot.png" null: 2>&1)" 0
        fi ;;
    test)
        last=$(tail -n 1 "$logs/$command.log")
        if [ ${#test_args[@]} -gt 0 ]; then
            [[ $last == "velk: CONFIGURED: "* ]] || fail "$said did not end with its stages configured: $last"
        else
            [[ $last == "velk: PASSED: "* ]] || fail "$said did not end PASSED: $last"
        fi
        if [ -n "$user" ]; then
            grep -q '^velk: skipped .* a fresh Debian 12 (it needs root; VELK_FRESH=0 leaves it out)$' "$logs/$command.log" ||
                fail "$said as $user did not say that it left out the fresh-machine stage for want of root"
        fi ;;
    esac
    if [ -n "$home" ] && [ "$command" = test ]; then
        expect "what $said changed in $user's home (or in what git sees of the clone)" \
            "$(diff <(echo "$home_before") <(home_state) | sed -n '/^[<>]/p' | sed -n '1,20p' | tr '\n' ' ')" ""
    fi
    if [ -n "$user" ]; then
        read -r silence waited_for < <(longest_silence_installing "$logs/$command.log")
        echo "velk: the longest wait for a line while $said installed: $silence s, for: $waited_for"
        [ "$silence" -le 30 ] || fail "$said as $user printed no line for $silence s while installing, before: $waited_for"
    fi
done

echo "velk: ---- on a fresh Debian 12 ($(velk_duration "$made") to make with debootstrap, $(du -sxh -- "$system" | cut -f1) at the end)"
for result in "${results[@]}"; do
    echo "velk: $result"
done
velk_checks_done
echo "velk: the fresh-machine check passed"
