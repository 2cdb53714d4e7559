#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over a copy of its seed corpus, and fails on any
# finding.  Usage: run-fuzzer.sh <target binary> <seed folder> <seconds> [libFuzzer flags...]
# A long campaign: give it many seconds and a folder of its own to keep, for example
#   fuzz/run-fuzzer.sh build/sanitize/fuzz/fuzz_table build/sanitize/fuzz/seeds/table 36000 -jobs=4
set -euo pipefail
target=$1 seeds=$2 seconds=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/findings"
cp -r "$seeds"/. "$work/corpus/"
status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$@" "$work/corpus" || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/findings")" ]; then
  echo "fuzz target $(basename "$target") found a failure:"
  for finding in "$work/findings"/*; do [ -e "$finding" ] && od -A d -t x1 "$finding" | head -20; done
  exit 1
fi
