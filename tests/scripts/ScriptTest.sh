# Sourced by the script tests: $work, a scratch folder removed at exit, and
# expect, which reports and counts what differs; a test ends with
# [ "$failures" -eq 0 ].
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() { # expect WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: [%s]\n  actual:   [%s]\n' "$1" "$2" "$3" >&2
        failures=$((failures + 1))
    fi
}
