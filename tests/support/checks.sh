# Sourced by the shell checks (package, release): failures are counted, not fatal, so that one run
# names every check that failed; velk_checks_done ends the script with their verdict.

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
    # The test command's verdict names it by the start of its first line.
    local first=${*%%$'\n'*}
    [ ${#first} -le 160 ] || first="${first:0:160}..."
    velk_failed "$first"
}
# expect <what> <got> <wanted>
expect() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }

velk_checks_done() {
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
}
