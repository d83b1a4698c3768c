# Sourced by the shell checks (package, release): failures are counted, not fatal, so that one run
# names every check that failed; velk_checks_done ends the script with their verdict.

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# expect <what> <got> <wanted>
expect() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }

velk_checks_done() {
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
}
