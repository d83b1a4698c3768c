# Sourced by the shell checks (package, release, fresh machine): failures are counted, not fatal, so
# that one run names every check that failed; velk_checks_done ends the script with their verdict,
# and counts the checks made (each expect, and each failure) as the stage's tests.

failures=0
checks=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
    # The test command's verdict names it by the start of its first line.
    local first=${*%%$'\n'*}
    [ ${#first} -le 160 ] || first="${first:0:160}..."
    velk_failed "$first"
}
# expect <what> <got> <wanted>
expect() {
    if [ "$2" = "$3" ]; then
        checks=$((checks + 1))
    else
        fail "$1: got '$2', expected '$3'"
    fi
}

velk_checks_done() {
    velk_counted $((checks + failures)) "$failures" 0
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
}
