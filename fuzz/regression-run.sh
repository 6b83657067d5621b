#!/usr/bin/env bash
# One harness over its committed seeds, then fuzzing for a few seconds: what the
# test suite of a fuzz tree runs for every harness. A crash, a sanitizer report
# or a broken invariant fails it, and the input that did it is kept.
#   regression-run.sh PROGRAM SEEDS FINDINGS SECONDS
set -euo pipefail
program=$1 seeds=$2 findings=$3 seconds=$4
mkdir -p "$findings"
# New inputs go to a folder of the run's own, so the seeds stay as committed.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
status=0
"$program" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$findings/" || status=$?
if [ "$status" -ne 0 ]; then
    echo "fuzz: $(basename "$program") failed (status $status); the input is in $findings/:" >&2
    ls -1 "$findings" >&2 || true
    echo "replay it with: $program $findings/<file>" >&2
fi
exit "$status"
