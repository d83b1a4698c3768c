#!/usr/bin/env bash
# The commands a person runs, run for real: scripts/run.sh, scripts/test.sh and tools/make_textures.
# Each runs in a session of its own, with a time limit and a marker in its environment; a case
# checks how the command ended, what it said, and that nothing it started is left running.
#
#   test_scripts.sh make_textures <source dir> <make_textures binary>
#   test_scripts.sh run <source dir>
#   test_scripts.sh test <source dir>
#   test_scripts.sh web <source dir>
#   test_scripts.sh pipes <source dir>
#   test_scripts.sh packages <source dir>
#   test_scripts.sh paths <source dir>
#
# run and test work on a copy of the checkout whose path holds a space, and build into a scratch
# directory through VELK_BUILD_DIR; test.sh runs with cmake's build step and ctest stood in for (see
# group_test), so it does not run the whole suite inside itself.
set -uo pipefail

group=$1
src=$(cd "$2" && pwd)
T=$(mktemp -d)
chmod 755 "$T"  # the read-only cases run as nobody when we are root
failures=0
FAILED_CASES=()  # the last lines of the output name them, where the test command shows them
declare -A PIDS MARKS

# Should this script itself be stopped, it stops the commands it started: they get the chance to
# stop what they started, then whatever carries their marker goes.
finally() {
    local p name i alive
    for p in "${PIDS[@]}"; do
        kill -TERM "$p" 2>/dev/null
    done
    for i in $(seq 50); do
        alive=0
        for p in "${PIDS[@]}"; do
            kill -0 "$p" 2>/dev/null && alive=1
        done
        ((alive)) || break
        sleep 0.1
    done
    for name in "${!MARKS[@]}"; do
        for p in $(grep -lzx "VELK_TEST_MARK=${MARKS[$name]}" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
            kill -KILL "$p" 2>/dev/null
        done
    done
    chmod -R u+w "$T" 2>/dev/null
    rm -rf "$T"
}
trap finally EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------------------------------------------
# Starting a command, waiting for it, and what it leaves.

# start <name> <command...>: starts the command in a session of its own, whose id is PIDS[name],
# with its output in $T/<name>.out. SIGINT goes back to its default, as in a terminal.
start() {
    local name=$1
    shift
    MARKS[$name]="velk-scripts-test-$$-$name"
    env --default-signal=INT,QUIT VELK_TEST_MARK="${MARKS[$name]}" setsid "$@" \
        >"$T/$name.out" 2>&1 </dev/null &
    PIDS[$name]=$!
}

# Processes left from the command: its marker in their environment, or its session.
survivors() {
    {
        grep -lzx "VELK_TEST_MARK=${MARKS[$1]}" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
        ps -e -o pid=,sid=,stat= | awk -v s="${PIDS[$1]}" '$2 == s && $3 !~ /^Z/ { print $1 }'
    } | sort -u | paste -sd,
}

# finish <name> <seconds>: waits for the command to end, killing its session when the time is up,
# and sets STATUS. A command that has ended must have stopped whatever it started.
finish() {
    local name=$1 limit=$2 pid=${PIDS[$1]} t0=$SECONDS left i
    while kill -0 "$pid" 2>/dev/null; do
        if ((SECONDS - t0 >= limit)); then
            fail "$name did not end within $limit s"
            kill -KILL -- "-$pid" 2>/dev/null
            break
        fi
        sleep 0.1
    done
    wait "$pid"
    STATUS=$?
    for i in $(seq 10); do
        left=$(survivors "$name")
        [ -z "$left" ] && break
        sleep 0.1
    done
    unset "PIDS[$name]"
    [ -z "$left" ] && return
    fail "$name left running: $(ps -o pid=,args= -p "$left" | tr '\n' ';')"
    # shellcheck disable=SC2086
    kill -KILL ${left//,/ } 2>/dev/null
}

# wait_for <file> <seconds>
wait_for() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    fail "$1 did not appear within $2 s"
    return 1
}

CASE=
CASE_FAILED=0
fail() {
    echo "FAIL $CASE: $*"
    CASE_FAILED=1
}

expect_status() {  # expect_status <name> <status>
    [ "$STATUS" = "$2" ] || fail "$1 ended with status $STATUS, expected $2"
}

expect_out() {  # expect_out <name> <fixed string>
    grep -qF -- "$2" "$T/$1.out" || fail "$1 did not say: $2"
}

expect_no_out() {  # expect_no_out <name> <extended regex>
    ! grep -qE -- "$2" "$T/$1.out" || fail "$1 said: $(grep -m 3 -E -- "$2" "$T/$1.out")"
}

# expect_stage <name> <stage>: the command named the stage when it started it, and gave its time when
# it ended.
expect_stage() {
    expect_out "$1" "== $2"
    grep -qE "^velk: $2 took [0-9]+ (s|min)" "$T/$1.out" || fail "$1 did not say how long $2 took"
}

# run_case <function> [arguments...]: one case; on failure, the output of its commands.
run_case() {
    CASE="$*"
    CASE_FAILED=0
    rm -f "$T"/*.out
    local t0=$SECONDS
    "$@"
    if ((CASE_FAILED)); then
        failures=$((failures + 1))
        FAILED_CASES+=("$CASE")
        local f
        for f in "$T"/*.out; do
            [ -e "$f" ] && { echo "--- $(basename "$f")"; tail -n 40 "$f"; }
        done
    else
        echo "ok   $CASE ($((SECONDS - t0)) s)"
    fi
}

# A command prefix that runs it as a user who cannot write what we made, when we are root (for
# whom permissions are no obstacle).
AS_NOBODY=()
if [ "$(id -u)" -eq 0 ]; then
    AS_NOBODY=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi

# copy_checkout <dir>: the checkout's files (tracked, and new ones not ignored), without build trees;
# a list of them is kept, for leaves_checkout_alone.
copy_checkout() {
    mkdir -p "$1"
    if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
        (cd "$src" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            xargs -0 cp --parents -t "$1")
    else
        tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$1" -xf -
    fi
    (cd "$1" && find . | sort) >"$T/files-of-${1//\//_}"
}

# leaves_checkout_alone <dir>: a case of its own after the others: nothing the commands did, however
# they ended, added a file to the copy in <dir> (a screenshot, a log, Python's bytecode), removed one
# or changed its name.
leaves_checkout_alone() {
    local now
    now=$(cd "$1" && find . | sort)
    [ "$now" = "$(cat "$T/files-of-${1//\//_}")" ] ||
        fail "the checkout changed: $(diff "$T/files-of-${1//\//_}" - <<<"$now" | sed -n '/^[<>]/p' | sed -n '1,5p' | tr '\n' ' ')"
}

# ---------------------------------------------------------------------------------------------
# tools/make_textures

group_make_textures() {
    local tool=$1
    mkdir -p "$T/bin" "$T/cwd" "$T/out" "$T/readonly"
    cp "$tool" "$T/bin/make_textures"
    : >"$T/file"
    chmod 555 "$T/readonly"
    chmod 777 "$T/out"
    cd "$T/cwd" || exit 1

    run_case textures_usage --help 0 'usage: make_textures <outdir>'
    run_case textures_usage -h 0 'usage: make_textures <outdir>'
    run_case textures_usage -x 2 'usage: make_textures <outdir>'
    run_case textures_usage '' 2 'usage: make_textures <outdir>'
    run_case textures_usage "$T/missing" 1 "make_textures: $T/missing: No such file or directory"
    run_case textures_usage "$T/file" 1 "make_textures: $T/file: not a directory"
    run_case textures_usage "$T/readonly" 1 "make_textures: cannot write $T/readonly/grass.bmp: Permission denied"
    run_case textures_usage "$T/out" 0 ''
    run_case textures_usage_extra
    run_case textures_draw_committed_bitmaps
}

# textures_usage <argument> <status> <what it says>: one argument, nothing written but into $T/out.
textures_usage() {
    start tool "${AS_NOBODY[@]}" "$T/bin/make_textures" "$1"
    finish tool 60
    expect_status tool "$2"
    [ -z "$3" ] || expect_out tool "$3"
    [ -z "$(ls -A "$T/cwd")" ] || fail "it wrote into the working directory: $(ls -A "$T/cwd")"
    [ -z "$(ls -A "$T/readonly")" ] || fail "it wrote into $T/readonly"
}

textures_usage_extra() {
    start tool "$T/bin/make_textures"
    finish tool 60
    expect_status tool 2
    start tool2 "$T/bin/make_textures" "$T/out" "$T/out"
    finish tool2 60
    expect_status tool2 2
    expect_out tool2 'usage: make_textures <outdir>'
}

# The committed bitmaps are what the tool draws, byte for byte.
textures_draw_committed_bitmaps() {
    local f
    for f in grass.bmp Wall.bmp car.bmp; do
        cmp -s "$T/out/$f" "$src/assets/$f" || fail "$f differs from assets/$f"
    done
}

# ---------------------------------------------------------------------------------------------
# scripts/run.sh, without a display, as on a machine with none

group_run() {
    checkout="$T/check out"
    build="$T/build dir"
    caller="$T/caller"
    copy_checkout "$checkout"
    mkdir -p "$T/bin" "$T/locks" "$caller" "$T/stub"

    # Every compile goes through this launcher, which fails when another compiler is writing the
    # same object at that moment: two builds in one tree at once then fail every time, not only
    # when their writes happen to clash.
    cat >"$T/bin/compile-alone" <<'EOF'
#!/usr/bin/env bash
out= prev=
for a in "$@"; do
    [ "$prev" = -o ] && out=$PWD/$a
    prev=$a
done
lock=$COMPILE_LOCKS/$(printf %s "$out" | md5sum | cut -c1-32)
if ! mkdir "$lock" 2>/dev/null; then
    echo "compile-alone: another build is compiling $out at this moment" >&2
    exit 1
fi
trap 'rmdir "$lock"' EXIT
sleep 0.3
"$@"
EOF
    # An import that never returns, to interrupt run.sh while it waits on one.
    cat >"$T/stub/import" <<'EOF'
#!/usr/bin/env bash
: >"$STUB_READY"
exec sleep 600
EOF
    chmod 755 "$T/bin/compile-alone" "$T/stub/import"

    run_case run_first_build
    run_case run_ends_before_window
    run_case run_keys_quit "Up q"
    run_case run_keys_quit "Up Escape"
    run_case run_keys_drive
    run_case run_two_at_once_after_a_change
    run_case run_read_only_checkout
    run_case run_interrupted INT group 130
    run_case run_interrupted TERM script 143
    run_case leaves_checkout_alone "$checkout"
}

# run_sh <name> [VAR=value...] [-- arguments...]: run.sh from $caller, no display, building into
# $build.
run_sh() {
    local name=$1 vars=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    start "$name" env -u DISPLAY -C "$caller" VELK_BUILD_DIR="$build" \
        CMAKE_CXX_COMPILER_LAUNCHER="$T/bin/compile-alone" COMPILE_LOCKS="$T/locks" \
        "${vars[@]}" "$checkout/scripts/run.sh" "$@"
}

run_first_build() {
    # The shot is relative: to where the command was run, not to where the program runs.
    run_sh run VELK_SHOT=shots/first.png
    finish run 600
    expect_status run 0
    expect_out run "velk: building in $build/release"
    expect_out run "Building CXX object src/CMakeFiles/velk_core.dir/"
    expect_out run "velk: screenshot of the window saved to $caller/shots/first.png"
    [ -f "$caller/shots/first.png" ] || { fail "no screenshot"; return; }
    [ "$(identify -format '%w %h %[fx:mean>0.02]' "$caller/shots/first.png")" = "800 800 1" ] ||
        fail "the screenshot is not an 800 x 800 picture of the scene"
}

run_ends_before_window() {
    run_sh run VELK_SHOT="$caller/never.png" -- -display :99999
    finish run 60
    expect_status run 1
    expect_out run "velk: the program ended with status 1 before its window opened"
    [ ! -e "$caller/never.png" ] || fail "it saved a screenshot"
}

run_keys_quit() {
    run_sh run VELK_SHOT="$caller/never.png" VELK_KEYS="$1"
    finish run 60
    expect_status run 0
    expect_out run "velk: the program ended with status 0 after the keys \"$1\""
    [ ! -e "$caller/never.png" ] || fail "it saved a screenshot"
}

run_keys_drive() {
    run_sh run VELK_SHOT="$caller/keys.png" VELK_KEYS="f Up Up"
    finish run 60
    expect_status run 0
    [ -f "$caller/keys.png" ] && [ -f "$caller/shots/first.png" ] || { fail "no screenshots"; return; }
    [ "$(compare -metric AE "$caller/keys.png" "$caller/shots/first.png" null: 2>&1)" != 0 ] ||
        fail "riding behind the car after two steps looks like the start view"
}

run_two_at_once_after_a_change() {
    touch "$checkout"/src/*.cpp
    run_sh one VELK_SHOT="$caller/one.png"
    run_sh two VELK_SHOT="$caller/two.png"
    finish one 600
    expect_status one 0
    finish two 600
    expect_status two 0
    [ -f "$caller/one.png" ] && [ -f "$caller/two.png" ] || fail "a screenshot is missing"
}

run_read_only_checkout() {
    [ "$(id -u)" -eq 0 ] || chmod -R a-w "$checkout"
    start run "${AS_NOBODY[@]}" env -u DISPLAY -u VELK_BUILD_DIR -C "$T" "$checkout/scripts/run.sh"
    finish run 60
    [ "$(id -u)" -eq 0 ] || chmod -R u+w "$checkout"
    [ "$STATUS" != 0 ] || fail "it built in a checkout it cannot write"
    expect_out run "velk: cannot build in $checkout/build/release"
    expect_out run "set VELK_BUILD_DIR to a directory you can write"
}

# run_interrupted <signal> group|script <status>: the signal comes while run.sh waits on an X client,
# either to its whole process group, as Ctrl-C in a terminal sends it, or to the script alone.
run_interrupted() {
    run_sh run PATH="$T/stub:$PATH" STUB_READY="$T/ready"
    interrupt_when_ready run 60 "$@"
}

# interrupt_when_ready <name> <seconds> <signal> group|script <status>: once the stand-in says it
# is under way, sends the signal to the command's whole process group or to the script alone, and
# expects the command to end at once with <status>.
interrupt_when_ready() {
    local name=$1
    wait_for "$T/ready" "$2" || { finish "$name" 10; return; }
    rm -f "$T/ready"
    if [ "$4" = group ]; then
        kill -s "$3" -- "-${PIDS[$name]}"
    else
        kill -s "$3" "${PIDS[$name]}"
    fi
    finish "$name" 10
    expect_status "$name" "$5"
}

# ---------------------------------------------------------------------------------------------
# scripts/test.sh, with cmake configuring for real but building nothing, and ctest running for real
# on stand-in trees of tests (after one sanitizer-instrumented X client): what is tested is the
# command itself (its X server, the options it gives the sanitizers, its configure steps, its
# stages, what they select and count, its verdict, how it ends), not the suite it would run. Then
# common.sh's stages and verdict on their own, on tables of cases.

group_test() {
    checkout="$T/check out"
    build="$T/build"
    copy_checkout "$checkout"
    mkdir -p "$T/stub"

    # It leaks what libX11 allocates, which tests/lsan.supp suppresses: it passes only if the
    # options parse, the suppressions are found and the private X server answers.
    printf '%s\n' '#include <X11/Xlib.h>' 'int main() { return XOpenDisplay(nullptr) ? 0 : 1; }' |
        clang++ -fsanitize=address -x c++ - -o "$T/x-client" -lX11 ||
        { CASE=setup; fail "cannot build the X client"; failures=1; return; }

    # Each stands in for a build, or for ctest, and says so in $T/builds or $T/ctest-runs.
    cat >"$T/stub/cmake" <<EOF
#!/usr/bin/env bash
if [ "\$1" = --build ]; then
    echo "\$*" >>"$T/builds"
    [ "\${STUB_HANG:-}" = build ] && { : >"\$STUB_READY"; exec sleep 600; }
    exit 0
fi
exec $(command -v cmake) "\$@"
EOF
    # ctest, on the tests of $T/trees/<the tree's name> (see stand_in_tests) in place of the tree's;
    # like lintian, it leaves a temporary file behind.
    cat >"$T/stub/ctest" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$T/ctest-runs"
[ "\${STUB_HANG:-}" = ctest ] && { : >"\$STUB_READY"; exec sleep 600; }
"$T/x-client" || exit
mktemp >/dev/null
args=()
while [ \$# -gt 0 ]; do
    if [ "\$1" = --test-dir ]; then
        args+=("\$1" "$T/trees/\${2##*/}")
        shift
    else
        args+=("\$1")
    fi
    shift
done
exec $(command -v ctest) "\${args[@]}"
EOF
    # The fresh-machine check gets as far as making its system, and no further.
    printf '#!/bin/sh\necho "stand-in debootstrap: $*"\nexit 1\n' >"$T/stub/debootstrap"
    chmod 755 "$T/stub/cmake" "$T/stub/ctest" "$T/stub/debootstrap"

    run_case test_passes
    run_case test_passes VELK_CONFIGURE_ONLY=1
    run_case test_configures_only
    run_case test_fails two_tests_of_the_release_build
    run_case test_fails ctest_of_the_asan_build
    run_case test_fails empty_selection_of_the_release_build
    run_case test_fails only_skipped_tests_in_the_asan_build
    run_case test_interrupted build INT group 130
    run_case test_interrupted ctest INT group 130
    run_case test_interrupted ctest TERM script 143
    run_case test_fresh_stage root
    run_case test_fresh_stage another_user
    run_case test_fresh_stage another_user VELK_FRESH=0
    run_case test_release_stage_alone
    run_case test_at_a_login_sessions_limit
    run_case drivers_at_a_login_sessions_limit
    run_case drivers_that_stop_answering silent
    run_case drivers_that_stop_answering silent-firefox
    run_case fresh_stage_in_a_chroot
    run_case leaves_checkout_alone "$checkout"
    run_case clone_has_the_checkouts_changes

    stand_in_tests mixed one:unit:pass two:unit:pass skipped_one:skipping:skip skipped_two:skipping:skip \
        failing:failing:fail absent:failing:absent
    run_case verdict empty_selection
    run_case verdict only_skipped_tests
    run_case verdict failing_and_unrunnable_tests
    stand_in_tests engines web_a_x:web:pass:VELK_WEB_ENGINE=x web_b_x:web:skip:VELK_WEB_ENGINE=x \
        c_x:other:pass:VELK_WEB_ENGINE=x web_a_y:web:pass:VELK_WEB_ENGINE=y
    run_case verdict tests_declared_for_an_engine_that_did_not_run
    run_case verdict an_engine_with_no_test_declared
    run_case verdict failing_without_naming_a_test
    run_case verdict running_no_test
    run_case verdict a_skipped_stage
    run_case verdict only_skipped_stages
    run_case verdict checks_counted_in_another_process
    run_case verdict configured
    stand_in_tests noisy noisy:unit:noisy
    run_case verdict a_failing_tests_last_lines
    run_case stage_times
    run_case stage_stops_what_it_started
}

# stand_in_tests <tree> [<name>:<label>:pass|fail|skip|absent|noisy|broken[:NAME=value]...]: the tests
# ctest finds for the tree <tree> from now on: one that passes, fails, is skipped (by its output, as
# the web tests are without a site), whose program is missing, or that fails after 30 lines of
# output, with a variable in its environment if given; "broken" makes the tree's test file one that
# ctest cannot read.
stand_in_tests() {
    local dir=$T/trees/$1 spec name label outcome variable
    shift
    rm -rf "$dir"
    mkdir -p "$dir"
    for spec in "$@"; do
        IFS=: read -r name label outcome variable <<<"$spec"
        case $outcome in
        pass) echo "add_test($name /bin/true)" ;;
        fail) echo "add_test($name /bin/false)" ;;
        skip)
            echo "add_test($name /bin/echo \"skipped: a stand-in\")"
            echo "set_tests_properties($name PROPERTIES SKIP_REGULAR_EXPRESSION \"^skipped: \")" ;;
        absent) echo "add_test($name $T/no-such-program)" ;;
        noisy) echo "add_test($name /bin/sh -c \"seq -f 'line %g' 30 && false\")" ;;
        broken) echo 'message(FATAL_ERROR "a test file ctest cannot read")' ;;
        esac
        echo "set_tests_properties($name PROPERTIES LABELS $label)"
        [ -z "$variable" ] || echo "set_tests_properties($name PROPERTIES ENVIRONMENT \"$variable\")"
    done >"$dir/CTestTestfile.cmake"
}

# test_sh <name> [VAR=value...] [-- arguments...]: test.sh from the copy, as RUN_AS (a command
# prefix, none by default) says. An empty switch (VELK_FRESH=) is one left unset.
RUN_AS=()
test_sh() {
    local name=$1 vars=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    # The Windows, web, release and fresh-machine stages build for real, which the stand-ins cannot;
    # each is tested by running it.
    rm -rf "$T/tmp"
    mkdir -m 1777 "$T/tmp"
    start "$name" "${RUN_AS[@]}" env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS PATH="$T/stub:$PATH" \
        TMPDIR="$T/tmp" VELK_BUILD_DIR="$build" VELK_WINDOWS=0 VELK_WEB=0 VELK_RELEASE=0 VELK_FRESH=0 "${vars[@]}" \
        "$checkout/scripts/test.sh" "$@"
}

# The temporary files of the tools it ran went with it.
expect_no_temporary_files() {
    [ -z "$(ls -A "$T/tmp")" ] || fail "left in TMPDIR: $(ls -A "$T/tmp" | tr '\n' ' ')"
}

# A time as the commands give it: "0 s", "5 min", "1 min 7 s".
TIME='[0-9]+ (s|min|min [0-9]+ s)'

# expect_last_lines <name> <extended regex...>: the command's last lines, one regex each, in which
# <time> stands for a time.
expect_last_lines() {
    local name=$1 last i=0 line
    shift
    last=$(tail -n $# "$T/$name.out")
    local patterns=("${@//<time>/$TIME}")
    while IFS= read -r line; do
        [[ $line =~ ${patterns[i]} ]] || { fail "$name did not end as expected:"$'\n'"$last"; return; }
        i=$((i + 1))
    done <<<"$last"
    [ "$i" -eq $# ] || fail "$name did not end as expected:"$'\n'"$last"
}

# expect_line <name> <extended regex>: a line of the command's output, <time> standing for a time.
expect_line() {
    local line pattern=${2//<time>/$TIME}
    while IFS= read -r line; do
        [[ $line =~ $pattern ]] && return
    done <"$T/$1.out"
    fail "$1 said no line like: $2"
}

# The usual trees: each stage selects some of its tests, passing or skipped, and leaves out others
# (which fail: the stage's selection must leave them out).
usual_trees() {
    stand_in_tests asan unit_test:unit:pass fuzz_test:fuzz:pass render_test:render:fail
    stand_in_tests test unit_test:unit:pass e2e_test:e2e:pass packages_test:scripts:skip web_test:web:fail
}

# test_passes [VAR=value...]: whatever else the environment holds (a VELK_CONFIGURE_ONLY left
# exported is not the command's --configure-only).
test_passes() {
    usual_trees
    test_sh test "$@"
    finish test 300
    expect_status test 0
    expect_no_out test 'CMake Warning|Sanitizer|^velk: configur'
    expect_stage test "unit tests and fuzzing under ASan and UBSan"
    expect_stage test "all tests, Release build"
    expect_last_lines test '^velk: ---- the stages$' \
        '^velk: passed +<time>  unit tests and fuzzing under ASan and UBSan: 2 tests ran$' \
        '^velk: passed +<time>  all tests, Release build: 2 tests ran, 1 skipped$' \
        '^velk: skipped +the Windows program under Wine \(VELK_WINDOWS=0\)$' \
        '^velk: skipped +the web version in browsers \(VELK_WEB=0\)$' \
        '^velk: skipped +the release, made twice and compared \(VELK_RELEASE=0\)$' \
        '^velk: skipped +a fresh Debian 12.* \(VELK_FRESH=0\)$' \
        '^velk: PASSED: all 2 stages run passed, 4 tests in them; the command took <time>$'
    expect_no_temporary_files
}

# --configure-only: the stages install and configure their trees, and build and run nothing.
test_configures_only() {
    local tree configured=$T/configured
    rm -f "$T/builds" "$T/ctest-runs"
    usual_trees
    test_sh test VELK_BUILD_DIR="$configured" -- --configure-only
    finish test 300
    expect_status test 0
    expect_last_lines test '^velk: ---- the stages$' \
        '^velk: configured +<time>  unit tests and fuzzing under ASan and UBSan$' \
        '^velk: configured +<time>  all tests, Release build$' \
        '^velk: skipped +the Windows program under Wine \(VELK_WINDOWS=0\)$' \
        '^velk: skipped +the web version in browsers \(VELK_WEB=0\)$' \
        '^velk: skipped +the release, made twice and compared \(VELK_RELEASE=0\)$' \
        '^velk: skipped +a fresh Debian 12.* \(VELK_FRESH=0\)$' \
        '^velk: CONFIGURED: all 2 stages run installed what they use and configured their builds; no test ran \(--configure-only\); the command took <time>$'
    for tree in asan test; do
        [ -f "$configured/$tree/CMakeCache.txt" ] || fail "$configured/$tree was not configured"
    done
    [ ! -e "$T/builds" ] || fail "--configure-only built: $(tr '\n' ';' <"$T/builds")"
    [ ! -e "$T/ctest-runs" ] || fail "--configure-only ran ctest: $(tr '\n' ';' <"$T/ctest-runs")"
    expect_no_temporary_files
}

# test_fresh_stage root|another_user [VAR=value...]: the fresh-machine stage alone, its switch left
# unset unless given: as root it runs (its check stopping at the stand-in for debootstrap); as
# another user it is left out, saying why, and with nothing else run the command fails.
test_fresh_stage() {
    local who=$1 RUN_AS=()
    shift
    if [ "$who" = root ]; then
        [ "$(id -u)" -eq 0 ] || { echo "skipped: the fresh-machine stage runs as root only"; return; }
    else
        RUN_AS=("${AS_NOBODY[@]}")
    fi
    test_sh test VELK_ASAN=0 VELK_LINUX=0 VELK_FRESH= "$@"
    finish test 300
    expect_status test 1
    local why="it needs root; VELK_FRESH=0 leaves it out" stage='a fresh Debian 12: scripts/run.sh, and each stage.s installs and configure steps'
    [ "${1:-}" != VELK_FRESH=0 ] || why=VELK_FRESH=0
    if [ "$who" = root ]; then
        expect_out test "stand-in debootstrap: --variant=minbase bookworm"
        expect_last_lines test "^velk: FAILED +<time>  $stage: 1 test ran, 1 failed\$" \
            "^velk: FAILED: $stage: debootstrap --variant=minbase bookworm\$" '^velk: FAILED: 1 of 1 stages$'
    else
        expect_last_lines test "^velk: skipped +a fresh Debian 12.* \\($why\\)\$" '^velk: FAILED: no stage ran$'
    fi
}

# commit_all <dir>: <dir> made a git checkout with all of it committed.
commit_all() {
    { git -C "$1" init -q && git -C "$1" add -A &&
        git -C "$1" -c user.name=velk -c user.email=velk@localhost commit -qm "all of it"; } >/dev/null
}

# The release stage alone, as VELK_ASAN=0 VELK_LINUX=0 VELK_WINDOWS=0 VELK_WEB=0 VELK_FRESH=0
# scripts/test.sh runs it: the test command that the release check runs in its clone runs the stages
# it asks for, not none. The check, sourced, runs only that, in a clone of a git copy of the
# checkout; that command configures its trees for real, with its builds stood in for.
test_release_stage_alone() {
    local repo=$T/release/checkout scratch=$T/release/scratch last
    copy_checkout "$repo"
    mkdir -p "$scratch"
    commit_all "$repo" || { fail "cannot make a git copy of the checkout"; return; }
    start release env VELK_ASAN=0 VELK_LINUX=0 VELK_WINDOWS=0 VELK_WEB=0 VELK_FRESH=0 TMPDIR="$T/tmp" bash -c '
        source "$1/tests/release/check_release.sh" && scratch=$2 clone=$2/clone &&
            velk_clone_checkout "$VELK_ROOT" "$clone" && test_command_in_clone' release "$repo" "$scratch"
    finish release 900
    expect_status release 0
    last=$(tail -n 1 "$scratch/log" 2>/dev/null)
    [[ $last == "velk: PASSED: all 2 stages run passed, "* ]] ||
        fail "the test command in the release check's clone ended: $last"
    rm -rf "$T/release"
}

# The checks' clone of a checkout (tests/support/clone.sh) holds what the checkout does: its commit,
# with every change git sees over it (tracked files changed, staged, deleted or made executable, and
# new files it does not ignore), and no file that git ignores.
clone_has_the_checkouts_changes() {
    local repo=$T/changed/checkout clone=$T/changed/clone f want got
    mkdir -p "$repo/a folder"
    for f in changed staged deleted executable "a folder/kept"; do
        echo "$f" >"$repo/$f"
    done
    echo ignored >"$repo/.gitignore"
    commit_all "$repo" || { fail "cannot make the checkout"; return; }
    echo more >>"$repo/changed"
    echo more >>"$repo/staged"
    git -C "$repo" add staged
    rm "$repo/deleted"
    chmod 755 "$repo/executable"
    mkdir "$repo/a new folder"
    echo new >"$repo/a new file"
    echo new >"$repo/a new folder/new"
    echo ignored >"$repo/ignored"
    start clone bash -c 'source "$1/scripts/common.sh" && source "$1/tests/support/clone.sh" &&
        velk_clone_checkout "$2" "$3"' clone "$checkout" "$repo" "$clone"
    finish clone 60
    expect_status clone 0
    # The checkout's files that are not ignored, and all of the clone's: each with its mode and a
    # checksum of what it holds.
    want=$(cd "$repo" && git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] && printf '%s %s %s\n' "$(stat -c %a -- "$f")" "$(md5sum <"$f" | cut -c1-8)" "$f"; done | sort)
    got=$(cd "$clone" && find . -path ./.git -prune -o -type f -printf '%P\n' | while IFS= read -r f; do
        printf '%s %s %s\n' "$(stat -c %a -- "$f")" "$(md5sum <"$f" | cut -c1-8)" "$f"; done | sort)
    [ "$got" = "$want" ] ||
        fail "the clone differs from the checkout (< the checkout's, > the clone's): $(diff <(echo "$want") <(echo "$got") | sed -n '/^[<>]/p' | tr '\n' ' ')"
    rm -rf "$T/changed"
}

# test_fails <what>: in one tree, tests fail, none is selected or none runs; the stage fails with a
# line that says how many ran, the verdict names the tests (or what went wrong, when it can name
# none), and the command fails.
test_fails() {
    local stage named
    usual_trees
    case $1 in
    two_tests_of_the_release_build)
        stand_in_tests test unit_test:unit:pass render_stub:render:fail e2e_stub:e2e:fail
        stage='all tests, Release build: 3 tests ran, 2 failed'
        named=('^velk: FAILED: all tests, Release build: render_stub$' '^velk: FAILED: all tests, Release build: e2e_stub$') ;;
    ctest_of_the_asan_build)
        stand_in_tests asan unit_test:unit:broken
        stage='unit tests and fuzzing under ASan and UBSan: 0 tests ran'
        named=('^velk: FAILED: unit tests and fuzzing under ASan and UBSan: ctest in .*/asan \(status 8\)$') ;;
    empty_selection_of_the_release_build)
        stand_in_tests test web_test:web:pass
        stage='all tests, Release build: 0 tests ran'
        named=('^velk: FAILED: all tests, Release build: ctest -LE web selected no test in .*/test$') ;;
    only_skipped_tests_in_the_asan_build)
        stand_in_tests asan unit_test:unit:skip fuzz_test:fuzz:skip
        stage='unit tests and fuzzing under ASan and UBSan: 0 tests ran, 2 skipped'
        named=('^velk: FAILED: unit tests and fuzzing under ASan and UBSan: ctest -L unit\|fuzz ran no test in .*/asan: all 2 skipped$') ;;
    esac
    test_sh test
    finish test 300
    expect_status test 1
    expect_line test "^velk: FAILED +<time>  $(sed 's/[][\\.*^$()+?{}|]/\\&/g' <<<"$stage")\$"
    expect_last_lines test "${named[@]}" '^velk: FAILED: 1 of 2 stages$'
    expect_no_temporary_files
}

# verdict <case>: stages and their verdict, as common.sh makes them, in a shell of its own; their
# tests run by ctest for real on the stand-in tree "mixed".
verdict() {
    local script status lines
    # shellcheck disable=SC2016
    case $1 in
    empty_selection)
        script='velk_stage --tests S velk_ctest "$T/trees/mixed" -L nothing'
        status=1 lines=('^velk: FAILED +<time>  S: 0 tests ran$'
            '^velk: FAILED: S: ctest -L nothing selected no test in .*/trees/mixed$' '^velk: FAILED: 1 of 1 stages$') ;;
    only_skipped_tests)
        script='velk_stage --tests S velk_ctest "$T/trees/mixed" -L skipping'
        status=1 lines=('^velk: FAILED +<time>  S: 0 tests ran, 2 skipped$'
            '^velk: FAILED: S: ctest -L skipping ran no test in .*/trees/mixed: all 2 skipped$' '^velk: FAILED: 1 of 1 stages$') ;;
    failing_and_unrunnable_tests)
        script='velk_stage --tests S velk_ctest "$T/trees/mixed"'
        status=1 lines=('^velk: FAILED +<time>  S: 3 tests ran, 2 failed, 2 skipped$'
            '^velk: FAILED: S: failing$' '^velk: FAILED: S: absent$' '^velk:   \| Unable to find executable: .*/no-such-program$'
            '^velk:   all of its output: .*/trees/mixed/Testing/Temporary/failed-absent\.log$' '^velk: FAILED: 1 of 1 stages$') ;;
    tests_declared_for_an_engine_that_did_not_run)
        # The web stage's run of an engine: it is held to the tests CMake declares for the engine.
        script='source "$VELK_ROOT/scripts/web.sh"; velk_stage --tests S velk_web_test_engine "$T/trees/engines" x'
        status=1 lines=('^velk: FAILED +<time>  S: 1 test ran, 1 skipped$' '^velk: FAILED: S: web_b_x, declared for x, was skipped$'
            '^velk: FAILED: S: c_x, declared for x, was not selected$' '^velk: FAILED: 1 of 1 stages$') ;;
    an_engine_with_no_test_declared)
        script='source "$VELK_ROOT/scripts/web.sh"; velk_stage --tests S velk_web_test_engine "$T/trees/engines" z'
        status=1 lines=('^velk: FAILED +<time>  S: 0 tests ran$'
            '^velk: FAILED: S: .*/trees/engines declares no test with VELK_WEB_ENGINE=z$' '^velk: FAILED: 1 of 1 stages$') ;;
    failing_without_naming_a_test)
        # Its tests passed, and then a step of its own failed without a word for the verdict.
        script='tests_then_false() { velk_ctest "$T/trees/mixed" -L unit && false; }
            velk_stage --tests S tests_then_false; velk_stage B false'
        status=1 lines=('^velk: FAILED +<time>  S: 2 tests ran$' '^velk: FAILED +<time>  B$'
            '^velk: FAILED: S$' '^velk: FAILED: B$' '^velk: FAILED: 2 of 2 stages$') ;;
    running_no_test)
        script='velk_stage --tests S true'
        status=1 lines=('^velk: FAILED +<time>  S: 0 tests ran$' '^velk: FAILED: S: no test ran$'
            '^velk: FAILED: 1 of 1 stages$') ;;
    a_skipped_stage)
        script='velk_stage --tests S velk_ctest "$T/trees/mixed" -L unit; velk_stage_skipped L VELK_L=0'
        status=0 lines=('^velk: passed +<time>  S: 2 tests ran$' '^velk: skipped +L \(VELK_L=0\)$'
            '^velk: PASSED: all 1 stages run passed, 2 tests in them; the command took <time>$') ;;
    only_skipped_stages)
        script='velk_stage_skipped L VELK_L=0; velk_stage_skipped M VELK_M=0'
        status=1 lines=('^velk: skipped +L \(VELK_L=0\)$' '^velk: skipped +M \(VELK_M=0\)$' '^velk: FAILED: no stage ran$') ;;
    checks_counted_in_another_process)
        script='checked() { bash -c "source \"\$1/scripts/common.sh\"; source \"\$1/tests/support/checks.sh\"
                expect one 1 1; expect two 2 \$2; velk_checks_done" checked "$VELK_ROOT" "$1"; }
            velk_stage --tests S checked 2; velk_stage --tests F checked 3'
        status=1 lines=('^velk: passed +<time>  S: 2 tests ran$' '^velk: FAILED +<time>  F: 2 tests ran, 1 failed$'
            "^velk: FAILED: F: two: got '2', expected '3'$" '^velk: FAILED: 1 of 2 stages$') ;;
    a_failing_tests_last_lines)
        # Of all that it printed, its last lines come after everything else, with where the rest is.
        script='velk_stage --tests S velk_ctest "$T/trees/noisy"; velk_stage --tests P velk_ctest "$T/trees/mixed" -L unit'
        status=1 lines=('^velk: FAILED: S: noisy$')
        local n
        for n in $(seq 19 30); do
            lines+=("^velk:   \\| line $n\$")
        done
        lines+=("^velk:   all of its output: $T/trees/noisy/Testing/Temporary/failed-noisy.log\$" '^velk: FAILED: 1 of 2 stages$') ;;
    configured)
        # The test command's --configure-only: stages that install and configure, and run no test.
        script='VELK_CONFIGURE_ONLY=1; velk_stage --tests S velk_ctest "$T/trees/mixed" -L unit; velk_stage --tests C true'
        status=0 lines=('^velk: configured +<time>  S$' '^velk: configured +<time>  C$'
            '^velk: CONFIGURED: all 2 stages run installed what they use and configured their builds; no test ran \(--configure-only\); the command took <time>$') ;;
    esac
    start verdict env T="$T" bash -c 'source "$1/scripts/common.sh"; eval "$2"; velk_verdict' verdict "$checkout" "$script"
    finish verdict 60
    expect_status verdict "$status"
    expect_last_lines verdict "${lines[@]}"
}

# Each stage's time is its own, whenever it starts: stages of known lengths, the first at a shell
# clock of 500 s and each 7 s after the one before, on the clock the shell keeps (SECONDS, set here
# rather than waited for). The verdict reads the clock a few milliseconds after the last stage set
# it, and it ticks in whole seconds: the command's time may be one more.
stage_times() {
    # shellcheck disable=SC2016
    local script='
        lasting() { velk_counted 1 0 0; SECONDS=$1; }
        at=500
        for length in 0 59 60 61 3599 3600; do
            SECONDS=$at
            velk_stage --tests "lasting $length s" lasting $((at + length))
            at=$((at + length + 7))
        done'
    start times bash -c 'source "$1/scripts/common.sh"; eval "$2"; velk_verdict' times "$checkout" "$script"
    finish times 60
    expect_status times 0
    expect_last_lines times '^velk: passed +0 s  lasting 0 s: 1 test ran$' '^velk: passed +59 s  lasting 59 s: 1 test ran$' \
        '^velk: passed +1 min  lasting 60 s: 1 test ran$' '^velk: passed +1 min 1 s  lasting 61 s: 1 test ran$' \
        '^velk: passed +59 min 59 s  lasting 3599 s: 1 test ran$' '^velk: passed +60 min  lasting 3600 s: 1 test ran$' \
        '^velk: PASSED: all 6 stages run passed, 6 tests in them; the command took 131 min 5[45] s$'
    expect_out times "velk: lasting 3599 s took 59 min 59 s (1 test ran)"
}

# What a stage started with velk_spawn and velk_at_exit goes when the stage ends, before the next
# one starts, whether it passed or failed.
stage_stops_what_it_started() {
    # shellcheck disable=SC2016
    local script='
        starts() { velk_spawn sleep 600; echo "$VELK_SPAWNED" >>"$T/spawned"; velk_at_exit touch "$T/ended-$1"
            velk_counted 1 0 0; [ "$1" = passing ]; }
        velk_stage --tests P starts passing
        velk_stage --tests F starts failing
        for pid in $(cat "$T/spawned"); do kill -0 "$pid" 2>/dev/null && echo "still running: $pid"; done
        [ -e "$T/ended-passing" ] && [ -e "$T/ended-failing" ] && echo "both ended"'
    rm -f "$T/spawned" "$T"/ended-*
    start stops env T="$T" bash -c 'source "$1/scripts/common.sh"; eval "$2"' stops "$checkout" "$script"
    finish stops 60
    expect_out stops "both ended"
    expect_no_out stops "still running"
}

# test_interrupted <step> <signal> group|script <status>: the signal comes while the build or the
# tests run, to the whole process group (as Ctrl-C sends it) or to the script alone.
test_interrupted() {
    test_sh test STUB_HANG="$1" STUB_READY="$T/ready"
    shift
    interrupt_when_ready test 300 "$@"
    expect_no_temporary_files
}

# A login session's limit on open files (1024 soft, the hard one far higher, as systemd sets them):
# the command raises the soft one to the hard one for all it runs.
test_at_a_login_sessions_limit() {
    local hard soft
    hard=$(ulimit -Hn) soft=$(ulimit -Sn)
    usual_trees
    cat >>"$T/trees/asan/CTestTestfile.cmake" <<'EOF'
add_test(open_files /bin/sh -c "echo open files: $(ulimit -Sn) of $(ulimit -Hn); test $(ulimit -Sn) = $(ulimit -Hn)")
set_tests_properties(open_files PROPERTIES LABELS unit)
EOF
    ulimit -Sn $((hard < 1024 ? hard : 1024))
    test_sh test VELK_ASAN=1
    ulimit -Sn "$soft"
    finish test 300
    expect_status test 0
    expect_line test '^velk: passed +<time>  unit tests and fuzzing under ASan and UBSan: 3 tests ran$'
}

# drivers_at_a_login_sessions_limit: at 1024 open files, which the test command raises but ctest run
# by hand does not, a stand-in WebKitWebDriver that, like the real one, never lets go of a connection
# its client has closed still answers more requests than a group of tests makes
# (tests/web/check_driver_connections.py): velk_web keeps to one connection. Should it not, the
# request after the driver's last file waits, and fails after velk_web's ANSWER seconds (10 here).
drivers_at_a_login_sessions_limit() {
    start drivers env VELK_WEB_PATIENCE=5 bash -c 'ulimit -Sn 1024 && exec /usr/bin/python3 "$1" traffic 2000' drivers \
        "$checkout/tests/web/check_driver_connections.py"
    finish drivers 120
    expect_status drivers 0
    expect_out drivers "ok: 2000 requests answered"
}

# drivers_that_stop_answering silent|silent-firefox: a request to a WebKit driver or to Firefox's
# bridge that never answers fails within velk_web's ANSWER seconds (4 here), saying which request
# it waited for, and the browser then closes at once.
drivers_that_stop_answering() {
    start drivers env VELK_WEB_PATIENCE=2 /usr/bin/python3 "$checkout/tests/web/check_driver_connections.py" "$1"
    finish drivers 60
    expect_status drivers 0
    expect_out drivers "gave no answer in 4 s to"
}

# In a chroot, whose / is no mount point, the fresh-machine stage cannot make the system it runs in:
# the test command says so in its line for the stage, which counts as skipped. The chroot is a plain
# folder lent this machine's /usr, /etc, /dev, /proc and $T, in a mount namespace of its own.
fresh_stage_in_a_chroot() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: only root can make a chroot"
        return
    fi
    local root=$T/chroot d
    rm -rf "$root"
    mkdir -p "$root"
    for d in bin lib lib64 sbin; do
        ln -s "usr/$d" "$root/$d"
    done
    mkdir -m 1777 "$root/tmp" "$T/tmp-chroot"
    start chroot unshare --mount --propagation private bash -c '
        root=$1 T=$2
        shift 2
        for d in usr etc var dev proc "${T#/}"; do
            mkdir -p "$root/$d" && mount --rbind "/$d" "$root/$d" || exit
        done
        exec chroot "$root" "$@"' chroot "$root" "$T" env TMPDIR="$T/tmp-chroot" VELK_BUILD_DIR="$build" \
        VELK_ASAN=0 VELK_LINUX=0 VELK_WINDOWS=0 VELK_WEB=0 VELK_RELEASE=0 VELK_FRESH=1 "$checkout/scripts/test.sh"
    finish chroot 120
    expect_status chroot 1
    expect_line chroot '^velk: skipped +a fresh Debian 12 \(it cannot make a mount namespace here, as in a chroot, whose / is no mount point \(unshare: .*\); VELK_FRESH=0 leaves it out\)$'
    rm -rf "$root" "$T/tmp-chroot"
}

# ---------------------------------------------------------------------------------------------
# scripts/web.sh: two builds from two copies of the checkout into two build directories, and the
# server

group_web() {
    copy_checkout "$T/check out"
    copy_checkout "$T/other"
    run_case web_builds_the_same_site_anywhere
    run_case web_refuses_a_module_the_page_leaves_out
    run_case web_serves_until_interrupted INT group 130
    run_case web_serves_until_interrupted TERM script 143 --lan
    run_case leaves_checkout_alone "$T/check out"
}

web_builds_the_same_site_anywhere() {
    start one env VELK_BUILD_DIR="$T/build one" "$T/check out/scripts/web.sh"
    finish one 900
    expect_status one 0
    expect_out one "velk: the site is in $T/build one/web, zipped in $T/build one/web/velk-web.zip"
    expect_stage one "the web site, built with Emscripten"
    start two env -C "$T/other" VELK_BUILD_DIR=build "$T/other/scripts/web.sh"
    finish two 900
    expect_status two 0
    local site=(index.html velk.webmanifest velk-page.css velk-page.js velk-program.js velk-end.js velk-no-webgl.js
        velk-pixels.js velk-menu.js velk-pointer.js velk-keys.js velk-bitmaps.js velk-focus.js velk-layout.js velk-fullscreen.js
        velk-app-shell.js velk-icon.png velk-192.png velk-512.png velk.js velk.wasm velk.data velk-sw.js) f
    [ "$(cd "$T/build one/web" && ls | sort)" = "$(printf '%s\n' "${site[@]}" velk-web.zip | sort)" ] ||
        fail "the site holds: $(ls "$T/build one/web" | tr '\n' ' ')"
    for f in "${site[@]}" velk-web.zip; do
        cmp -s "$T/build one/web/$f" "$T/other/build/web/$f" || fail "$f differs between the two builds"
    done
    # Python's zipfile, which web.sh itself uses: no unzip needed.
    local listed
    listed=$(/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' \
        "$T/build one/web/velk-web.zip")
    [ "$listed" = "$(printf '%s\n' "${site[@]}" | sort)" ] || fail "the zip holds: $(echo "$listed" | tr '\n' ' ')"
    /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
        "$T/build one/web/velk-web.zip" "$T/unzipped"
    for f in "${site[@]}"; do
        cmp -s "$T/unzipped/$f" "$T/build one/web/$f" || fail "$f in the zip is not the site's"
    done
}

# A page module that index.html does not preload and map would come twice, once at a plain address.
web_refuses_a_module_the_page_leaves_out() {
    sed -i '/<link rel="modulepreload" href="velk-pixels.js">/d' "$T/other/web/index.html"
    start three env -C "$T/other" VELK_BUILD_DIR=build "$T/other/scripts/web.sh"
    finish three 900
    expect_status three 1
    expect_out three "velk: $T/other/web/index.html does not name velk-pixels.js both in its map of the modules' imports and in a modulepreload"
}

# get <url> [type]: the body, or its content type, as a browser gets it; fails when nothing answers.
# Straight to the server, past any proxy the environment names.
get() {
    /usr/bin/python3 -c 'import sys, urllib.request
with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(sys.argv[1], timeout=10) as r:
    print(r.headers.get_content_type() if sys.argv[2:] else r.read().decode("latin-1"))' "$@"
}

# web_serves_until_interrupted <signal> group|script <status> [--lan]: the site on a free port, its
# pages and their types as a browser gets them, on this machine's address on the network only with
# --lan, then the signal.
web_serves_until_interrupted() {
    local lan=${4:-}
    start serve env VELK_BUILD_DIR="$T/build one" "$T/check out/scripts/web.sh" --serve 0 ${lan:+"$lan"}
    local i url=
    for i in $(seq 600); do
        url=$(sed -n 's|^velk: serving Velk at \(http://127\.0\.0\.1:[0-9]*/\) (Ctrl-C stops)$|\1|p' "$T/serve.out")
        [ -n "$url" ] && break
        kill -0 "${PIDS[serve]}" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$url" ] || { fail "it printed no address"; finish serve 10; return; }
    local page
    page=$(get "$url") && [[ $page == *'<canvas id="canvas"'* ]] || fail "$url is not the page"
    [ "$(get "${url}velk.wasm" type)" = application/wasm ] || fail "velk.wasm does not go out as application/wasm"
    local address other= port=${url##*:}
    for address in $(hostname -I 2>/dev/null); do
        [[ $address == *:* || $address == 127.* ]] || { other=$address; break; }
    done
    if [ -z "$other" ]; then
        echo "note: this machine has no address on a network but 127.0.0.1's; the server's there is not checked"
    elif [ -n "$lan" ]; then
        expect_out serve "velk: on the network at http://$other:$port "
        page=$(get "http://$other:$port") && [[ $page == *'<canvas id="canvas"'* ]] ||
            fail "with --lan, http://$other:$port is not the page"
    else
        ! get "http://$other:$port" >/dev/null 2>&1 || fail "without --lan, the page answers on $other too"
    fi
    : >"$T/ready"
    interrupt_when_ready serve 10 "$@"
    ! get "$url" >/dev/null 2>&1 || fail "the server still answers"
}

# ---------------------------------------------------------------------------------------------
# A checkout and a build directory whose paths hold a space, a quote, a dollar sign and a letter
# beyond ASCII: freeglut's configure step for Windows as scripts/windows.sh runs it, and one
# compile of ours through each toolchain. What the commands do from such a path, all of it, the
# release stage of the test command does, from a clone in one.

group_paths() {
    odd="$T/it's a \$path é"
    checkout=$odd/velk
    build=$odd/build
    copy_checkout "$checkout"
    run_case paths_freeglut_for_windows
    run_case paths_compile g++
    run_case paths_compile mingw
    run_case paths_compile emscripten
    run_case paths_compile clang
    local name
    for name in "${!REFUSED[@]}"; do
        run_case paths_refused checkout "$name"
        run_case paths_refused build "$name"
    done
}

# Every character a path may not hold, by name: CMake reads ';' as a list separator, make a '#' as a
# comment, ':' and '|' as its own syntax and '?', '[' and ']' as wildcards; '"', '\' and control
# characters break the quoting on the way.
declare -A REFUSED=([semicolon]=';' [hash]='#' [colon]=':' [bar]='|' [question-mark]='?' [left-bracket]='['
    [right-bracket]=']' [double-quote]='"' [backslash]='\' [tab]=$'\t' [line-break]=$'\n' [escape]=$'\e')

# paths_refused checkout|build <character's name>: a command from a checkout, or with a build
# directory, whose path holds the character says so, naming the character and the path, and ends
# before it builds anything. The checkout is a copy of the one in $checkout, made of hard links.
paths_refused() {
    local c=${REFUSED[$2]} dir said
    dir="$T/refused $c here"
    case $c in
    [[:cntrl:]]) said="a control character (a tab or a line break)" ;;
    *) said="'$c'" ;;
    esac
    if [ "$1" = checkout ]; then
        mkdir -p "$dir"
        cp -al "$checkout" "$dir/velk"
        start refused env -u DISPLAY -u VELK_BUILD_DIR "$dir/velk/scripts/run.sh"
        said="velk: the checkout's path holds $said, which CMake or make cannot build from: $dir/velk"
    else
        start refused env VELK_BUILD_DIR="$dir/build" "$checkout/scripts/test.sh"
        said="velk: the build directory's path holds $said, which CMake or make cannot build in: $dir/build"
    fi
    finish refused 60
    expect_status refused 2
    # Whole, though grep reads a line break in it as two patterns.
    [[ $(cat "$T/refused.out") == *"$said"* ]] || fail "refused did not say: $said"
    [ ! -e "$dir/velk/build" ] && [ ! -e "$dir/build" ] || fail "it began to build"
    rm -rf "$dir"
}

paths_freeglut_for_windows() {
    start freeglut env VELK_BUILD_DIR="$build" bash -c 'source "$1/scripts/windows.sh" &&
        velk_windows_fetch_freeglut && source=$(find "$VELK_WINDOWS_DIR/freeglut-src" -mindepth 1 -maxdepth 1 \
            -type d -name "freeglut-*" -print -quit) && velk_windows_freeglut_configure "$source" "$2" &&
        make -C "$2" src/fg_init.c.obj freeglut.rc.res' paths "$checkout" "$build/freeglut-build"
    finish freeglut 600
    expect_status freeglut 0
}

# paths_compile <toolchain>: configures the whole project from the checkout into a tree of the build
# directory, then compiles one of our sources, whose command line holds both paths (the prefix maps,
# the web build's forced include, the Windows resources' icon), and on Linux a test whose program
# holds the checkout's path in a string, which must come through the shell and make as it is; with
# clang, the fuzzer's seeds, written by a build rule of ours.
paths_compile() {
    local tree=$build/$1 options=() objects object
    case $1 in
    g++)
        objects=(src/CMatrix.cpp.o tests/unit/test_bmp_corpus.cpp.o) ;;
    mingw)
        # freeglut's headers, fetched by the case above, and an empty library stand in for freeglut
        # built for Windows: nothing is linked.
        local source deps=$build/freeglut-headers
        source=$(find "$build/windows/freeglut-src" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*' -print -quit)
        [ -n "$source" ] || { fail "no freeglut source under $build/windows"; return; }
        mkdir -p "$deps/include" "$deps/lib"
        cp -r "$source/include/GL" "$deps/include/"
        x86_64-w64-mingw32-ar rc "$deps/lib/libglut.a"
        options=(-DCMAKE_TOOLCHAIN_FILE="$checkout/cmake/mingw-w64.cmake" -DVELK_MINGW_DEPS="$deps"
            -DVELK_FREEGLUT_STATIC=ON)
        objects=(src/CMatrix.cpp.obj src/velk.rc.res tests/unit/test_matrix.cpp.obj) ;;
    emscripten)
        options=(-DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
        objects=(src/CMatrix.cpp.o) ;;
    clang)
        options=(-DCMAKE_CXX_COMPILER=clang++ -DVELK_SANITIZE=ON -DVELK_FUZZ=ON)
        objects=(tests/fuzz/fuzz_bmp_seeds) ;;
    esac
    start configure env NODE_PATH=/usr/share/nodejs cmake -S "$checkout" -B "$tree" -DCMAKE_BUILD_TYPE=Release \
        -DVELK_WERROR=ON "${options[@]}"
    finish configure 300
    expect_status configure 0
    [ "$STATUS" = 0 ] || return
    # The Makefiles' own check, which every build runs first, then the objects.
    for object in cmake_check_build_system "${objects[@]}"; do
        [[ $object == */* ]] || object=./$object
        start compile env NODE_PATH=/usr/share/nodejs make -C "$tree/${object%/*}" "${object##*/}"
        finish compile 300
        expect_status compile 0
        [ "$STATUS" = 0 ] || return
    done
    object=$(find "$tree/tests/unit" -name test_bmp_corpus.cpp.o -print -quit 2>/dev/null)
    if [ -n "$object" ] && ! grep -qF -- "$checkout" "$object"; then
        fail "the checkout's path did not reach the test program as it is"
    fi
}

# ---------------------------------------------------------------------------------------------
# velk_need_packages while another package manager holds one of apt's locks, held as apt holds them
# (a POSIX record lock, fcntl; flock would go unseen) for a few seconds. The package asked for is
# bash by its installed version ("bash=5.2..."): dpkg-query knows no package by that name, so
# velk_need_packages goes through apt-get update and install for real, and apt then finds nothing to
# do. The machine's packages stay as they were: what this shows is the wait, what it says and when
# it gives up, not an install made after a wait.

group_packages() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: only root can hold the package manager's locks"
        return
    fi
    # The wait counts from when it starts, not from when the shell did: the test command installs
    # the web stage's packages minutes after its start. Each case at a shell clock of 0 and of 600 s.
    run_case packages_wait_for_a_held_lock /var/lib/dpkg/lock-frontend 0
    run_case packages_wait_for_a_held_lock /var/lib/dpkg/lock-frontend 600
    run_case packages_wait_for_a_held_lock /var/lib/apt/lists/lock 600
    run_case packages_give_up_when_the_wait_runs_out 0
    run_case packages_give_up_when_the_wait_runs_out 600
}

# hold_lock <file> <seconds>: holds the lock in the background, from when $T/held appears; HOLDER is
# the pid. Should someone else hold it, it waits for them first.
hold_lock() {
    rm -f "$T/held"
    start holder /usr/bin/python3 -c 'import fcntl, sys, time
with open(sys.argv[1], "a") as lock:
    fcntl.lockf(lock, fcntl.LOCK_EX)
    open(sys.argv[3], "w").close()
    time.sleep(float(sys.argv[2]))' "$1" "$2" "$T/held"
    HOLDER=${PIDS[holder]}
    wait_for "$T/held" 600
}

# What the cases could change: bash's version and status, and whether it counts as installed as a
# dependency. Other programs may install packages meanwhile, which is none of the cases' doing; and
# apt may write its states in another order.
package_state() {
    dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n' bash
    echo "installed as a dependency: $(apt-mark showauto bash)"
}

# need_packages <name> <shell clock> <package> [VAR=value...]: velk_need_packages from the checkout
# under test, in a shell whose clock ($SECONDS) reads <shell clock> when it starts.
need_packages() {
    start "$1" env "${@:4}" bash -c 'SECONDS=$3 && source "$1/scripts/common.sh" && velk_need_packages "$2"' need \
        "$src" "$3" "$2"
}

# packages_wait_for_a_held_lock <lock> <shell clock>
packages_wait_for_a_held_lock() {
    local before version waiting auto
    before=$(package_state)
    version=$(dpkg-query -W -f='${Version}' bash)
    # Named to apt-get install, bash is marked as installed by hand: a mark of this trick's making,
    # which velk_need_packages never leaves (it never names an installed package), put back.
    auto=$(apt-mark showauto bash)
    hold_lock "$1" 4 || return
    need_packages need "$2" "bash=$version"
    finish need 300
    [ -z "$auto" ] || apt-mark auto bash >/dev/null
    expect_status need 0
    expect_out need "velk: installing bash=$version"
    expect_out need "velk: waiting for another package manager to finish: python3 (process $HOLDER) holds $1 (up to 5 min)"
    waiting=$(grep -c '^velk: waiting' "$T/need.out")
    [ "$waiting" = 1 ] || fail "it said $waiting times that it was waiting"
    ! kill -0 "$HOLDER" 2>/dev/null || fail "it went on while the lock was held"
    finish holder 10
    [ "$(package_state)" = "$before" ] || fail "the packages changed: $(diff <(echo "$before") <(package_state) | sed -n '/^[<>]/p' | tr '\n' ' ')"
}

# packages_give_up_when_the_wait_runs_out <shell clock>: after its 5 s, not at once.
packages_give_up_when_the_wait_runs_out() {
    local before t0 waited
    before=$(package_state)
    hold_lock /var/lib/dpkg/lock-frontend 12 || return
    t0=$(date +%s%N)
    need_packages need "$1" "bash=$(dpkg-query -W -f='${Version}' bash)" VELK_APT_WAIT=5
    finish need 60
    waited=$((($(date +%s%N) - t0) / 1000000))
    expect_status need 1
    expect_out need "velk: gave up waiting for the package manager: python3 (process $HOLDER) still holds /var/lib/dpkg/lock-frontend."
    # SECONDS ticks in whole seconds: the 5 s may be 4.01 s of real time.
    [ "$waited" -ge 4000 ] || fail "it gave up after $waited ms, before its 5 s were up"
    kill -0 "$HOLDER" 2>/dev/null || fail "it waited until the lock was let go"
    finish holder 20
    [ "$(package_state)" = "$before" ] || fail "the packages changed"
}

# ---------------------------------------------------------------------------------------------
# Pipelines in the scripts and tests: none may end in a command that can stop reading before its
# input ends (grep -q, grep -l, grep -m, head, read). Under pipefail, the command before it then
# dies of SIGPIPE whenever it is still writing, and the pipeline fails by chance: it did so in
# one run in five once Python's output was unbuffered. Read into a variable or a file, then match.

group_pipes() {
    run_case pipes_read_to_the_end
}

pipes_read_to_the_end() {
    local files=() f hits
    while IFS= read -r -d '' f; do
        files+=("$f")
    done < <(find "$src/scripts" "$src/tests" "$src/tools" "$src/bench" "$src/.ci" -type f \
        \( -name '*.sh' -o -path '*/.ci/*' \) -print0)
    [ ${#files[@]} -gt 0 ] || { fail "no shell scripts found under $src"; return; }
    local early='(^|[^|])[|][[:space:]]*(grep([[:space:]]+-[[:alnum:]-]+)*[[:space:]]+(-[[:alpha:]]*[qlLm]|--(quiet|silent|max-count|files-with))|head|read)([[:space:]]|$)'
    hits=$(grep -nE -- "$early" "${files[@]}" | sed -E '/^[^:]*:[0-9]+:[[:space:]]*#/d')
    [ -z "$hits" ] || fail "pipelines that can end before their input does:"$'\n'"${hits//"$src/"/}"
}

# ---------------------------------------------------------------------------------------------

case $group in
    make_textures) group_make_textures "$3" ;;
    pipes) group_pipes ;;
    packages) group_packages ;;
    paths) group_paths ;;
    run) group_run ;;
    test) group_test ;;
    web) group_web ;;
    *)
        echo "unknown group $group" >&2
        exit 2
        ;;
esac
if ((failures)); then
    echo "$failures case(s) failed:"
    printf '    %s\n' "${FAILED_CASES[@]}"
    exit 1
fi
