#!/usr/bin/env bash
# fuzz/regression-run.sh on a small harness of its own, built with the fuzz
# tree's clang: the seeds and the kept findings are each run once and nothing
# is fuzzed (CI's run was 20 seconds of random fuzzing, passing or failing by
# chance); a crashing seed or kept finding fails the run and is named; a folder
# without seeds fails instead of fuzzing without end.
#   FuzzRegressionRun.test.sh SOURCE_ROOT CXX
set -euo pipefail
root=$1 cxx=$2
# shellcheck source=ScriptTest.sh
source "${BASH_SOURCE[0]%/*}/ScriptTest.sh"

# Every input it runs leaves a line in a log; "BAD" reads freed memory.
cat >"$work/harness.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (FILE *log = std::fopen(std::getenv("HARNESS_LOG"), "a")) {
        std::fprintf(log, "%.*s\n", static_cast<int>(ASize), reinterpret_cast<const char *>(AData));
        std::fclose(log);
    }
    if (ASize == 3 && AData[0] == 'B' && AData[1] == 'A' && AData[2] == 'D') {
        volatile char *p = static_cast<char *>(std::malloc(1));
        std::free(const_cast<char *>(p));
        return p[0];
    }
    return 0;
}
CPP
"$cxx" -O1 -g -fsanitize=fuzzer,address "$work/harness.cpp" -o "$work/harness"
export HARNESS_LOG="$work/log"
run() { # run SEEDS FINDINGS: the status, and the inputs the harness saw, in order
    : >"$HARNESS_LOG"
    local status=0
    bash "$root/fuzz/regression-run.sh" "$work/harness" "$1" "$2" 2>"$work/stderr" >/dev/null || status=$?
    echo "status $status: $(sort "$HARNESS_LOG" | tr '\n' ' ')"
}

mkdir -p "$work/seeds" "$work/findings"
printf 'one' >"$work/seeds/a"
printf 'two' >"$work/seeds/b"
expect "the seeds once each, nothing fuzzed" "status 0: one two " "$(run "$work/seeds" "$work/findings")"

printf 'BAD' >"$work/findings/crash-1"
result=$(run "$work/seeds" "$work/findings")
expect "a kept finding that still crashes fails" "status 1" "${result%%:*}"
expect "the failing input is named" "fuzz: harness failed (status 1) on $work/findings/crash-1" \
    "$(grep '^fuzz: ' "$work/stderr")"
rm "$work/findings/crash-1"

printf 'BAD' >"$work/seeds/c"
result=$(run "$work/seeds" "$work/findings")
expect "a crashing seed fails" "status 1" "${result%%:*}"
expect "the crashing seed is named" "fuzz: harness failed (status 1) on $work/seeds/c" "$(grep '^fuzz: ' "$work/stderr")"
rm "$work/seeds/c"

mkdir -p "$work/empty"
expect "no seeds" "status 1: " "$(run "$work/empty" "$work/findings")"
expect "no seeds, said so" "fuzz: no seeds in $work/empty" "$(cat "$work/stderr")"

[ "$failures" -eq 0 ]
