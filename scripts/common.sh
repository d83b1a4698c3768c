# Sourced by the run, test and bench commands: missing packages, the build, a private X server, and
# stopping everything a command started, however it ends.

# Once per shell: sourced again (test.sh sources windows.sh, which sources this), it would forget
# what the first time started and stop none of it.
[ -n "${VELK_COMMON_SOURCED:-}" ] && return 0
VELK_COMMON_SOURCED=1

VELK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Set by the test command's --configure-only (and the release check's), never taken from the
# environment: velk_build, velk_ctest and the Windows and web builds then install and configure but
# build and run nothing.
unset VELK_CONFIGURE_ONLY
VELK_JOBS=$(nproc 2>/dev/null || echo 2)
# The build trees go under VELK_BUILD_DIR (default build/ in the checkout), so a read-only checkout
# can build elsewhere. A relative path counts from the directory the command was run in.
VELK_BUILD_DIR=$(realpath -m -- "${VELK_BUILD_DIR:-$VELK_ROOT/build}")

# velk_unbuildable <path>: names the first character in the path that CMake or make cannot build
# with, and fails when there is none: CMake takes a ';' for a list separator, and the Makefiles it
# writes keep the paths in variables, where make reads a '#' as the start of a comment, a ':' or
# '|' as its own syntax and '?', '[' and ']' as wildcards; a double quote and a backslash are
# refused too. Spaces, single quotes, '$' and letters beyond ASCII are fine.
velk_unbuildable() {
    local c
    if [[ $1 == *[[:cntrl:]]* ]]; then
        echo "a control character (a tab or a line break)"
        return 0
    fi
    for c in ';' '#' '"' '\' '|' ':' '?' '[' ']'; do
        [[ $1 == *"$c"* ]] && { echo "'$c'"; return 0; }
    done
    return 1
}
# Said at the start, rather than halfway through a build.
if velk_bad=$(velk_unbuildable "$VELK_ROOT"); then
    echo "velk: the checkout's path holds $velk_bad, which CMake or make cannot build from: $VELK_ROOT" >&2
    echo "velk: clone or move the checkout to a path without it." >&2
    exit 2
fi
if velk_bad=$(velk_unbuildable "$VELK_BUILD_DIR"); then
    echo "velk: the build directory's path holds $velk_bad, which CMake or make cannot build in: $VELK_BUILD_DIR" >&2
    echo "velk: set VELK_BUILD_DIR to a directory whose path has none." >&2
    exit 2
fi

# ---------------------------------------------------------------------------------------------
# Cleaning up. Whatever a command starts is stopped when it ends: on success, on failure, and on
# Ctrl-C or a kill. Start long-running processes with velk_spawn or velk_run and register anything
# else with velk_at_exit rather than setting traps of your own, which would replace these.

VELK_PIDS=()     # processes from velk_spawn that may still run, each leading a session of its own
VELK_AT_EXIT=()  # commands from velk_at_exit

# velk_at_exit <command> [arguments...]: runs the command when the shell ends, after every process
# from velk_spawn has been stopped; the last registered runs first.
velk_at_exit() {
    VELK_AT_EXIT+=("$(printf '%q ' "$@")")
}

# velk_spawn <command> [arguments...]: starts the command in the background in a session of its
# own and sets VELK_SPAWNED to its pid, which is also the session's. Stopping the session stops
# whatever the command started in turn (make's compilers, ctest's tests). Bash starts background
# commands with SIGINT ignored; env gives it back to them.
velk_spawn() {
    setsid env --default-signal=INT,QUIT "$@" &
    VELK_SPAWNED=$!
    VELK_PIDS+=("$VELK_SPAWNED")
}

# velk_run <command> [arguments...]: velk_spawn, then waits for the command and returns its status.
# Unlike a command in the foreground, it leaves the shell free to act on a signal at once.
velk_run() {
    velk_spawn "$@"
    local pid=$VELK_SPAWNED status=0
    wait "$pid" || status=$?
    # Anything the command left running in its session goes with it.
    kill -TERM -- "-$pid" 2>/dev/null || true
    velk_forget "$pid"
    return "$status"
}

velk_forget() {
    local keep=() p
    for p in "${VELK_PIDS[@]}"; do
        [ "$p" = "$1" ] || keep+=("$p")
    done
    VELK_PIDS=("${keep[@]}")
}

# velk_stop <pid>: stops a process from velk_spawn and everything in its session, and waits for them.
velk_stop() {
    local pid=$1 i
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 50); do
        kill -0 -- "-$pid" 2>/dev/null || kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    velk_forget "$pid"
}

velk_cleanup() {
    set +e
    local i pids=("${VELK_PIDS[@]}")
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        velk_stop "${pids[i]}"
    done
    for ((i = ${#VELK_AT_EXIT[@]} - 1; i >= 0; i--)); do
        eval "${VELK_AT_EXIT[i]}"
    done
    VELK_AT_EXIT=()
}

# Cleans up, then ends the way the signal would have ended the shell, so a caller sees it.
velk_on_signal() {
    trap - "$1" EXIT
    echo "velk: stopped by SIG$1" >&2
    velk_cleanup
    kill -s "$1" "$$"
}

trap velk_cleanup EXIT
trap 'velk_on_signal INT' INT
trap 'velk_on_signal TERM' TERM
trap 'velk_on_signal HUP' HUP

# ---------------------------------------------------------------------------------------------

# Waiting for another package manager. apt and dpkg lock these files with POSIX record locks
# (fcntl); while another process holds one, apt-get fails at once, or waits for the dpkg locks
# with DPkg::Lock::Timeout, but not for the lists lock of apt-get update. On a freshly booted
# machine, unattended upgrades hold them for minutes.
VELK_APT_LISTS_LOCK=/var/lib/apt/lists/lock
VELK_DPKG_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock)

# velk_lock_holder <file>: says which process holds a POSIX lock on the file ("apt-get (process
# 1234)"), as the kernel lists them in /proc/locks; fails when none does.
velk_lock_holder() {
    local id major minor inode pid name
    id=$(stat -L -c '%Hd %Ld %i' -- "$1" 2>/dev/null) || return 1
    read -r major minor inode <<<"$id"
    id=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
    pid=$(awk -v id="$id" '($2 == "POSIX" || $2 == "OFDLCK") && $6 == id { print $5 }' /proc/locks 2>/dev/null)
    pid=${pid%%$'\n'*}
    [ -n "$pid" ] || return 1
    # An open file description lock has no process, and one in another PID namespace no name here.
    if [ "$pid" -gt 0 ] 2>/dev/null && name=$(cat "/proc/$pid/comm" 2>/dev/null); then
        echo "$name (process $pid)"
    else
        echo "another process"
    fi
}

# velk_wait_for_locks <deadline> <files...>: returns once no process holds a lock on any of the
# files, saying once (for the whole command) what it waits for; fails with a message when the
# deadline (in $SECONDS) passes first.
velk_wait_for_locks() {
    local deadline=$1 file holder
    shift
    while :; do
        holder=
        for file in "$@"; do
            holder=$(velk_lock_holder "$file") && break
        done
        [ -n "$holder" ] || return 0
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "velk: gave up waiting for the package manager: $holder still holds $file." >&2
            echo "velk: run the command again once it has finished (VELK_APT_WAIT sets the wait, now $(velk_duration "$VELK_APT_WAIT"))." >&2
            return 1
        fi
        if [ -z "${VELK_APT_WAITED:-}" ]; then
            echo "velk: waiting for another package manager to finish: $holder holds $file (up to $(velk_duration "$VELK_APT_WAIT"))"
            VELK_APT_WAITED=1
        fi
        sleep 1
    done
}

# What velk_need_packages says while apt works, every 20 s, so that a long install never sits
# silent: how far apt has got, from its output in the folder given (update.log, then install.log),
# once apt has begun to write it (and not while sudo may still be asking for a password).
# shellcheck disable=SC2016
velk_apt_progress='
    dir=$1 start=$SECONDS next=20
    while sleep 1; do
        took=$((SECONDS - start))
        [ "$took" -ge "$next" ] || continue
        if [ -s "$dir/install.log" ]; then
            read -r got unpacked set_up < <(awk "/^Get:/ { g++ } /^Unpacking / { u++ } /^Setting up / { s++ }
                END { print g + 0, u + 0, s + 0 }" "$dir/install.log")
            echo "velk: apt: $got of $(cat "$dir/total" 2>/dev/null || echo "?") packages downloaded, $unpacked unpacked, $set_up set up, after $(velk_duration "$took")"
        elif [ -s "$dir/update.log" ] && [ ! -e "$dir/updated" ]; then
            echo "velk: apt: updating the package lists, after $(velk_duration "$took")"
        else
            continue
        fi
        next=$((took + 20))
    done'

# Installs whichever of the named Debian packages are missing (as root, or through sudo), waiting
# up to VELK_APT_WAIT seconds in all (default 300) for another package manager to finish first.
# It says how many packages and megabytes are coming, then how far apt has got; apt's own output
# (debconf's notes among it) is shown only when it fails.
velk_need_packages() {
    local missing=() p status
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || status=
        [[ $status == *" ok installed" || " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=() deadline=$((SECONDS + ${VELK_APT_WAIT:=300})) dir summary progress ok=0 log get disk
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "velk: installing ${missing[*]}"
    dir=$(mktemp -d) || return 1
    velk_at_exit rm -rf -- "$dir"
    velk_spawn bash -c "$(declare -f velk_duration)$velk_apt_progress" velk-apt "$dir"
    progress=$VELK_SPAWNED
    # apt's own wait covers a lock taken between the look and its start. sudo passes on none of the
    # caller's environment: env sets it for apt, as root. apt's lines in English, which the
    # progress counts.
    if velk_wait_for_locks "$deadline" "$VELK_APT_LISTS_LOCK" "${VELK_DPKG_LOCKS[@]}" &&
        "${sudo[@]}" apt-get update -q >"$dir/update.log" 2>&1; then
        : >"$dir/updated"
        # What is coming, as apt sums it up, installing nothing and locking nothing.
        summary=$(LC_ALL=C apt-get -o Debug::NoLocking=1 --assume-no install --no-install-recommends \
            "${missing[@]}" 2>/dev/null | awk '
            / upgraded, .* newly installed/ { n = $1 + $3 }
            /^Need to get / { sub(/^Need to get /, ""); sub(/\/.*| of archives.*/, ""); get = $0 }
            /^After this operation, / { sub(/^After this operation, /, ""); sub(/ of additional disk space.*/, ""); disk = $0 }
            END { if (n) print n "|" get "|" disk }') || :
        if [ -n "$summary" ]; then
            IFS='|' read -r p get disk <<<"$summary"
            echo "$p" >"$dir/total"
            echo "velk: $p packages to install: $get to download, ${disk:-nothing more} once installed"
        fi
        velk_wait_for_locks "$deadline" "${VELK_DPKG_LOCKS[@]}" &&
            "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get install -y -q --no-install-recommends \
                -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) "${missing[@]}" \
                >"$dir/install.log" 2>&1 && ok=1
    fi
    velk_stop "$progress"
    if [ "$ok" = 0 ]; then
        for log in "$dir/install.log" "$dir/update.log"; do
            [ -s "$log" ] || continue
            grep -v '^debconf: ' "$log" | tail -n 20 >&2 || :
            break
        done
    fi
    rm -rf -- "$dir"
    [ "$ok" = 1 ] && return 0
    velk_failed "installing ${missing[*]}"
    return 1
}

VELK_BUILD_PACKAGES=(cmake make g++ pkg-config freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri)
# Building the Debian package: dpkg-buildflags and dpkg-shlibdeps, and file, with which CPack tells
# which files to ask dpkg-shlibdeps about.
VELK_PACKAGING_PACKAGES=(dpkg-dev file)

# Runs in a shell of its own under velk_run: one build at a time in each tree, since two commands
# started together would otherwise compile and link the same files at once. Targets "-": configure
# only.
# shellcheck disable=SC2016
velk_build_locked='
    set -o pipefail
    root=$1 jobs=$2 dir=$3 brief=$4 targets=$5
    shift 5
    exec 9>>"$dir/velk-build.lock"
    flock -n 9 || { echo "velk: waiting for another build in $dir to finish"; flock 9; } || exit
    cmake -S "$root" -B "$dir" "$@" >/dev/null || exit
    [ "$targets" != - ] || exit 0
    build=(cmake --build "$dir" -j "$jobs")
    [ -z "$targets" ] || build+=(--target $targets)
    if [ "$brief" = 1 ]; then
        "${build[@]}" | sed -u -n "/^\[ *[0-9]*%\] \(Building\|Linking\)/p"
    else
        "${build[@]}"
    fi'

# velk_build [--brief] [--target <name>]... <dir> [cmake options...]: configures and builds the tree
# in <dir>, all of it or the named targets (and what they need). --brief shows only the lines for
# what gets compiled and linked, so a build with nothing to do is quiet. With --configure-only, it
# configures and builds nothing.
velk_build() {
    local brief=0 targets=() error
    while :; do
        case $1 in
        --brief) brief=1; shift ;;
        --target) targets+=("$2"); shift 2 ;;
        *) break ;;
        esac
    done
    local dir=$1
    shift
    if ! error=$({ mkdir -p -- "$dir" && : >>"$dir/velk-build.lock"; } 2>&1); then
        echo "velk: cannot build in $dir: ${error##*: }" >&2
        echo "velk: set VELK_BUILD_DIR to a directory you can write, e.g. VELK_BUILD_DIR=/tmp/velk-build $0" >&2
        return 1
    fi
    if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then
        echo "velk: configuring $dir"
        targets=(-)
    else
        echo "velk: building ${targets[*]:+${targets[*]} }in $dir"
    fi
    velk_run bash -c "$velk_build_locked" velk-build "$VELK_ROOT" "$VELK_JOBS" "$dir" "$brief" "${targets[*]}" "$@" ||
        { velk_failed "the build in $dir"; return 1; }
}

# velk_ctest <build dir> [ctest options...]: runs the tests of a built tree. A selection that finds
# no test fails (ctest itself only says "No tests were found!!!" and passes), and so does one whose
# tests were all skipped. The names of the tests that fail go into the stage's verdict, and how many
# ran into its count; the output of each that fails into Testing/Temporary/failed-<name>.log of the
# tree, whose last lines the verdict shows. Sets VELK_CTEST_RESULTS to a line
# "passed|failed|not-run|skipped <name>" for each test.
velk_ctest() {
    local dir=$1 status=0 junit results=1 failing=() ran=0 skipped=0 kind name logs
    shift
    VELK_CTEST_RESULTS=
    if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then
        echo "velk: configure only: not running ctest $* in $dir"
        return 0
    fi
    junit=$(mktemp)
    velk_at_exit rm -f -- "$junit"
    logs=$dir/Testing/Temporary
    # A test that is itself a script with checks reports to ctest, not to this stage. Of a long
    # output, the middle goes: the end says what failed.
    velk_run env -u VELK_FAILED_TESTS -u VELK_STAGE_TESTS ctest --test-dir "$dir" -j "$VELK_JOBS" \
        --output-on-failure --test-output-truncation middle --no-tests=error --output-junit "$junit" "$@" || status=$?
    VELK_CTEST_RESULTS=$(mkdir -p -- "$logs" && velk_junit_results "$junit" "$logs") || results=0
    rm -f -- "$junit"
    while read -r kind name; do
        case $kind in
        passed) ran=$((ran + 1)) ;;
        failed)
            ran=$((ran + 1))
            failing+=("$name")
            ;;
        not-run) failing+=("$name") ;;
        skipped) skipped=$((skipped + 1)) ;;
        esac
    done <<<"$VELK_CTEST_RESULTS"
    velk_counted "$ran" "${#failing[@]}" "$skipped"
    if [ ${#failing[@]} -gt 0 ]; then
        for name in "${failing[@]}"; do
            velk_failed_log "$name" "$logs/failed-${name//\//_}.log"
        done
    elif [ "$results" = 1 ] && [ -z "$VELK_CTEST_RESULTS" ]; then
        velk_failed "ctest $* selected no test in $dir"
    elif [ "$status" -ne 0 ]; then
        # No results, or none that failed: ctest could not read the tree's tests, or was stopped.
        velk_failed "ctest in $dir (status $status)"
    elif [ "$ran" -eq 0 ]; then
        velk_failed "ctest $* ran no test in $dir: all $skipped skipped"
    else
        return 0
    fi
    return 1
}

# velk_junit_results <file> <folder>: a line "passed|failed|not-run|skipped <name>" for each test in
# ctest's JUnit report; nothing for a report of no test, and fails when there is no report. A test
# that did not run because it was skipped (SKIP_REGULAR_EXPRESSION, SKIP_RETURN_CODE) or disabled is
# skipped; one that did not run for another reason (its program missing, its fixture failed)
# failed. The output of each that failed goes to failed-<name>.log in the folder.
velk_junit_results() {
    [ -s "$1" ] || return 1
    /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import os, sys, xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).getroot().iter('testcase'):
    status, name = case.get('status'), case.get('name').replace('\n', ' ')
    if status == 'run':
        kind = 'passed'
    elif status == 'fail':
        kind = 'failed'
    elif status == 'disabled':
        kind = 'skipped'
    else:
        skipped = case.find('skipped')
        why = skipped.get('message', '') if skipped is not None else ''
        kind = 'skipped' if why.startswith(('SKIP_REGULAR_EXPRESSION', 'SKIP_RETURN_CODE')) else 'not-run'
    if kind in ('failed', 'not-run'):
        with open(os.path.join(sys.argv[2], 'failed-%s.log' % name.replace('/', '_')), 'w') as log:
            log.write(case.findtext('system-out') or '')
    print(kind, name)
PYTHON
}

# velk_ctest_declared <build dir> <NAME=value>: the names of the tests the tree declares with NAME set
# to value in their environment, one a line, as CMake wrote them: whatever selection a caller runs.
velk_ctest_declared() {
    local json
    json=$(ctest --test-dir "$1" --show-only=json-v1) || return 1
    /usr/bin/python3 -c 'import json, sys
for test in json.loads(sys.stdin.read())["tests"]:
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT" and sys.argv[1] in prop["value"]:
            print(test["name"])' "$2" <<<"$json"
}

# velk_ctest_ran_all <what they are> <test names...>: fails unless the last velk_ctest ran every one of
# the named tests (whether it passed or not: that velk_ctest says), naming each that it skipped or
# left out of its selection.
velk_ctest_ran_all() {
    local what=$1 name result status=0
    shift
    for name in "$@"; do
        result=$(awk -v name="$name" '{ i = index($0, " ") } substr($0, i + 1) == name { print substr($0, 1, i - 1) }' \
            <<<"$VELK_CTEST_RESULTS")
        case $result in
        passed | failed | not-run) ;;
        skipped) velk_failed "$name, $what, was skipped" && status=1 ;;
        *) velk_failed "$name, $what, was not selected" && status=1 ;;
        esac
    done
    return $status
}

# velk_failed_log <what> <log>: velk_failed for one test or step whose output is in the file <log>:
# the verdict shows its last lines and where the rest is.
velk_failed_log() {
    [ -n "${VELK_FAILED_TESTS:-}" ] || return 0
    printf '%s\n' "$1" >>"$VELK_FAILED_TESTS"
    printf '%s\t%s\n' "$2" "$1" >>"$VELK_FAILED_TESTS.logs"
}

# velk_counted <ran> <failed> <skipped>: adds to the running stage's count of tests (and checks). The
# stage may run in another process: it reads them from the file in VELK_STAGE_TESTS.
velk_counted() {
    [ -z "${VELK_STAGE_TESTS:-}" ] || echo "$1 $2 $3" >>"$VELK_STAGE_TESTS"
}

# ---------------------------------------------------------------------------------------------
# Stages. A long command names each part when it starts and says how long it took when it ends, so
# that a first run, installing compilers and browsers, never sits silent without saying why; the
# test command ends with a line for each stage and the verdict. A stage of tests passes only when
# it ran tests and all of them passed: none that did not run counts.

VELK_STAGES=()          # "result|seconds|name|tests" of each stage so far
VELK_STAGE_FAILURES=()  # "stage number|what failed" of each test, check or step that failed
VELK_FAILURE_LOGS=()    # the output of each of those (a file), where there is one

# velk_duration <seconds>: "42 s", "3 min 5 s", "5 min".
velk_duration() {
    if [ "$1" -lt 60 ]; then
        echo "$1 s"
    elif [ $(($1 % 60)) -eq 0 ]; then
        echo "$(($1 / 60)) min"
    else
        echo "$(($1 / 60)) min $(($1 % 60)) s"
    fi
}

# velk_failed <what...>: names a test, a check or a step that failed in the running stage, one per
# line of each argument. The stage may run in another process: it reads them from the file in
# VELK_FAILED_TESTS.
velk_failed() {
    [ -n "${VELK_FAILED_TESTS:-}" ] || return 0
    local what
    for what in "$@"; do
        [ -n "$what" ] && printf '%s\n' "$what" >>"$VELK_FAILED_TESTS"
    done
    return 0
}

# velk_stage [--tests] <name> <command> [arguments...]: runs the command (a function, usually) as the
# stage <name>, between a line with its name and one with its time, and returns its status. Inside
# it, set -e is off, as in any function called as `f || ...`: the command checks its own steps.
# Whatever the stage started with velk_spawn and registered with velk_at_exit goes when it ends.
# With --tests it is a stage of tests, which fails unless it ran at least one (velk_ctest and
# velk_counted count them) and none failed; with --configure-only it passes as "configured" when
# its installs and configure steps did.
velk_stage() {
    local tests=0
    if [ "$1" = --tests ]; then
        tests=1
        shift
    fi
    local name=$1 start=$SECONDS status=0 outer=${VELK_FAILED_TESTS:-} outer_tests=${VELK_STAGE_TESTS:-}
    local number=${#VELK_STAGES[@]} what took result ran=0 failed=0 skipped=0 r f k summary=
    shift
    if [ -z "${VELK_STAGE_DIR:-}" ]; then
        VELK_STAGE_DIR=$(mktemp -d)
        velk_at_exit rm -rf -- "$VELK_STAGE_DIR"
    fi
    export VELK_FAILED_TESTS=$VELK_STAGE_DIR/$number VELK_STAGE_TESTS=$VELK_STAGE_DIR/$number.tests
    : >"$VELK_FAILED_TESTS"
    : >"$VELK_FAILED_TESTS.logs"
    : >"$VELK_STAGE_TESTS"
    local spawned=" ${VELK_PIDS[*]} " registered=${#VELK_AT_EXIT[@]}
    echo "== $name"
    "$@" || status=$?
    velk_end_of_stage "$spawned" "$registered"
    took=$((SECONDS - start))
    while read -r r f k; do
        ran=$((ran + r)) failed=$((failed + f)) skipped=$((skipped + k))
    done <"$VELK_STAGE_TESTS"
    result=passed
    [ "$status" -eq 0 ] || result=FAILED
    if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then
        [ "$result" = FAILED ] || result=configured
    elif [ "$tests" = 1 ]; then
        summary="$ran $( ((ran == 1)) && echo test || echo tests) ran"
        ((failed == 0)) || summary+=", $failed failed"
        ((skipped == 0)) || summary+=", $skipped skipped"
        if [ "$result" = passed ] && ((ran == 0 || failed > 0)); then
            result=FAILED
            status=1
            ((ran > 0)) || velk_failed "no test ran"
        fi
    fi
    VELK_STAGES+=("$result|$took|$name|$ran|$summary")
    if [ "$result" != FAILED ]; then
        echo "velk: $name took $(velk_duration "$took")${summary:+ ($summary)}"
    else
        echo "velk: $name FAILED after $(velk_duration "$took")${summary:+ ($summary)}"
        while IFS= read -r what; do
            VELK_STAGE_FAILURES+=("$number|$what")
            VELK_FAILURE_LOGS+=("$(what=$what awk -F '\t' '$2 == ENVIRON["what"] { print $1; exit }' "$VELK_FAILED_TESTS.logs")")
        done <"$VELK_FAILED_TESTS"
    fi
    if [ -n "$outer" ]; then VELK_FAILED_TESTS=$outer; else unset VELK_FAILED_TESTS; fi
    if [ -n "$outer_tests" ]; then VELK_STAGE_TESTS=$outer_tests; else unset VELK_STAGE_TESTS; fi
    return "$status"
}

# velk_end_of_stage <pids> <count>: stops the processes from velk_spawn not among the pids (a
# list between spaces) and runs the velk_at_exit commands registered after the first <count>.
velk_end_of_stage() {
    local i pids=("${VELK_PIDS[@]}")
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        [[ $1 == *" ${pids[i]} "* ]] || velk_stop "${pids[i]}"
    done
    for ((i = ${#VELK_AT_EXIT[@]} - 1; i >= $2; i--)); do
        eval "${VELK_AT_EXIT[i]}" || :
    done
    VELK_AT_EXIT=("${VELK_AT_EXIT[@]:0:$2}")
}

# velk_stage_skipped <name> <why>
velk_stage_skipped() {
    VELK_STAGES+=("skipped||$1 ($2)|0|")
    echo "velk: $1 left out ($2)"
}

# velk_verdict: a line for each stage with its result, time and the tests it ran, then the verdict:
# all passed, with how many tests ran; or which stages failed and what failed in them (ctest's names
# of the tests, the checks' own), each with the last lines of its output where it has some, so that
# the failures are the last thing said. Returns 1 when a stage failed, or when none ran. After
# --configure-only, the stages are "configured", and the verdict says that no test ran.
velk_verdict() {
    local stage result took name ran summary failed=0 stages=0 tests=0
    echo "velk: ---- the stages"
    for stage in "${VELK_STAGES[@]}"; do
        IFS='|' read -r result took name ran summary <<<"$stage"
        if [ "$result" = skipped ]; then
            printf 'velk: %-10s %12s  %s\n' "$result" "" "$name"
            continue
        fi
        stages=$((stages + 1)) tests=$((tests + ran))
        [ "$result" != FAILED ] || failed=$((failed + 1))
        printf 'velk: %-10s %12s  %s%s\n' "$result" "$(velk_duration "$took")" "$name" "${summary:+: $summary}"
    done
    if [ "$stages" -eq 0 ]; then
        echo "velk: FAILED: no stage ran"
        return 1
    fi
    if [ "$failed" -eq 0 ]; then
        if [ -n "${VELK_CONFIGURE_ONLY:-}" ]; then
            echo "velk: CONFIGURED: all $stages stages run installed what they use and configured their builds; no test ran (--configure-only); the command took $(velk_duration "$SECONDS")"
        else
            echo "velk: PASSED: all $stages stages run passed, $tests tests in them; the command took $(velk_duration "$SECONDS")"
        fi
        return 0
    fi
    local i j what listed log shown=0
    for i in "${!VELK_STAGES[@]}"; do
        IFS='|' read -r result took name ran summary <<<"${VELK_STAGES[i]}"
        [ "$result" = FAILED ] || continue
        listed=0
        for j in "${!VELK_STAGE_FAILURES[@]}"; do
            what=${VELK_STAGE_FAILURES[j]}
            [ "${what%%|*}" = "$i" ] || continue
            echo "velk: FAILED: $name: ${what#*|}"
            listed=1
            log=${VELK_FAILURE_LOGS[j]:-}
            [ -s "$log" ] || continue
            # A few tests' lines, then only where the others' are.
            if [ "$shown" -lt 5 ]; then
                tail -n 12 -- "$log" | awk '{ print "velk:   | " $0 }'
                shown=$((shown + 1))
            fi
            echo "velk:   all of its output: $log"
        done
        [ "$listed" = 1 ] || echo "velk: FAILED: $name"
    done
    echo "velk: FAILED: $failed of $stages stages"
    return 1
}

# velk_remove_tree <dir>: removes a tree that held a system of its own (the fresh-machine check's),
# never crossing into another file system, and not at all while anything is mounted in it.
velk_remove_tree() {
    local dir mounted
    dir=$(realpath -e -- "$1" 2>/dev/null) || return 0
    # The kernel writes a space in a mount point as \040.
    mounted=$(under="${dir// /\\040}/" awk 'index($5 "/", ENVIRON["under"]) == 1 { print $5 }' /proc/self/mountinfo)
    if [ -n "$mounted" ]; then
        echo "velk: not removing $dir, which has file systems mounted in it: ${mounted//$'\n'/ }" >&2
        return 1
    fi
    rm -rf --one-file-system -- "$dir"
}

# Starts Xvfb on a free display and exports DISPLAY; the server stops when the shell ends, or at
# velk_stop_xvfb.
velk_start_xvfb() {
    local numfile i
    numfile=$(mktemp)
    velk_at_exit rm -f -- "$numfile"
    velk_spawn Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1
    VELK_XVFB_PID=$VELK_SPAWNED
    for i in $(seq 100); do
        [ -s "$numfile" ] && break
        kill -0 "$VELK_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$numfile" ] || { echo "velk: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(tr -d '[:space:]' <"$numfile")"
}

velk_stop_xvfb() {
    velk_stop "$VELK_XVFB_PID"
    unset DISPLAY
}

# velk_sanitizer_quote <value>: the value quoted for ASAN_OPTIONS and its kin, which split at
# spaces, colons and commas.
velk_sanitizer_quote() {
    case $1 in
        *\'*) printf '"%s"' "$1" ;;
        *) printf "'%s'" "$1" ;;
    esac
}

# ---------------------------------------------------------------------------------------------
# What is handed out: one version, and the same bytes from the same commit.

# The project's version, from the one place it is written: the project() line of CMakeLists.txt.
velk_version() {
    sed -n 's/^project(velk VERSION \([0-9][0-9.]*\).*/\1/p' "$VELK_ROOT/CMakeLists.txt"
}

# The version a release carries: the project's, with "+dirty" when the checkout has changes that
# are not committed (untracked files included, ignored ones such as build/ not).
velk_release_version() {
    local suffix=
    [ -z "$(git -C "$VELK_ROOT" status --porcelain 2>/dev/null)" ] || suffix=+dirty
    echo "$(velk_version)$suffix"
}

# Exports SOURCE_DATE_EPOCH, unless the caller set it: the time of the checkout's commit, which
# every archive and package carries instead of the time it was built. Outside a git checkout (an
# unpacked source tarball), 1980-01-01, the earliest time a zip can hold.
velk_source_date() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git -C "$VELK_ROOT" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=
        SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-315532800}
    fi
    export SOURCE_DATE_EPOCH
}

# velk_zip <zip> <dir> <top> <names...>: zips the named files and folders of <dir> (folders with
# everything in them) under the folder <top> in the zip, or at its root if <top> is empty. The same
# files give the same bytes, whenever and wherever it runs: entries in sorted order, all with the
# time of SOURCE_DATE_EPOCH (in UTC, as zip has no time zone), modes 0755 for folders and programs
# and 0644 for the rest, no owner, no extra fields.
velk_zip() {
    /usr/bin/python3 - "$@" <<'PYTHON'
import os, sys, time, zipfile

out, root, top, names = sys.argv[1], sys.argv[2], sys.argv[3].strip('/'), sys.argv[4:]
stamp = time.gmtime(max(int(os.environ.get('SOURCE_DATE_EPOCH', '0')), 315532800))[:6]
entries = {}  # name in the zip -> path on disk (None for a folder)
if top:
    entries[top + '/'] = None
def add(name):
    path = os.path.join(root, name)
    inside = f'{top}/{name}' if top else name
    if os.path.isdir(path):
        entries[inside.rstrip('/') + '/'] = None
        for child in os.listdir(path):
            add(os.path.join(name, child))
    elif os.path.isfile(path):
        entries[inside] = path
    else:
        sys.exit(f'velk: {path} is not a file or a folder')
for name in names:
    add(name.rstrip('/'))
part = out + '.part'
with zipfile.ZipFile(part, 'w') as z:
    for name in sorted(entries):
        info = zipfile.ZipInfo(name, stamp)
        info.create_system = 3  # Unix, so that the modes below count
        path = entries[name]
        if path is None:
            info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, b'')
        else:
            mode = 0o755 if os.stat(path).st_mode & 0o100 else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, 'rb') as f:
                z.writestr(info, f.read(), compresslevel=9)
os.replace(part, out)
PYTHON
}
