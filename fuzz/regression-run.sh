#!/usr/bin/env bash
# One harness's regression run, what the test suite of a fuzz tree runs for
# every harness: each committed seed and each finding kept from an earlier run,
# once, so the run is the same every time. A crash, a sanitizer report or a
# broken invariant fails it and names the input that did it. SECONDS above 0
# (on request) fuzzes that long after, from the seeds, with new inputs in a
# folder of the run's own; that needs a tree built with TESSALY_FUZZ_COVERAGE.
# MAX_LEN is the longest input that run makes (the seeds replay whole anyway).
#   regression-run.sh PROGRAM SEEDS FINDINGS [SECONDS [MAX_LEN]]
set -euo pipefail
program=$1 seeds=$2 findings=$3 seconds=${4:-0} max_len=${5:-0}
mkdir -p "$findings"
if [ ! -d "$seeds" ] || [ -z "$(find "$seeds" -type f -print -quit)" ]; then
    # Given no input libFuzzer would fuzz without end.
    echo "fuzz: no seeds in $seeds" >&2
    exit 1
fi
inputs=()
while IFS= read -r -d '' file; do
    inputs+=("$file")
done < <(find "$seeds" "$findings" -type f -print0 | sort -z)
log=$(mktemp)
corpus=$(mktemp -d)
trap 'rm -rf "$log" "$corpus"' EXIT
# Files, not folders: libFuzzer runs each once and fuzzes nothing.
status=0
"$program" -timeout=60 "${inputs[@]}" >"$log" 2>&1 || status=$?
cat "$log" >&2
if [ "$status" -ne 0 ]; then
    input=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
    echo "fuzz: $(basename "$program") failed (status $status) on ${input:-an input}" >&2
    echo "replay it with: $program ${input:-<file>}" >&2
    exit "$status"
fi
[ "$seconds" -gt 0 ] || exit 0
limit=()
[ "$max_len" -eq 0 ] || limit=(-max_len="$max_len")
"$program" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 "${limit[@]}" \
    -artifact_prefix="$findings/" || status=$?
if [ "$status" -ne 0 ]; then
    echo "fuzz: $(basename "$program") failed (status $status); the input is in $findings/:" >&2
    ls -1 "$findings" >&2 || true
    echo "replay it with: $program $findings/<file>" >&2
fi
exit "$status"
