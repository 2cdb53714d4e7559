#!/usr/bin/env bash
# A folder of 500 songs, each replacing its PRQ file: one --batch run against a shell loop of 500
# single runs, on the same disk, in turns (loop, batch, loop, batch, ...), the median of each.
# The goal: the batch takes at most 0.2 of the loop's time.
# Usage: bench/batch_compare.sh [build directory, default build/bench] [rounds, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
rounds=${2:-5}
adconva=$build/adconva/adconva
# Beside the build, not in /tmp, which may be a file system in memory that flushes nothing.
work=$(mktemp -d "$build/batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
songs=()
for i in $(seq -w 1 500); do
  cp "$root/examples/demo.amd" "song$i.amd"
  cp "$root/examples/demo.tab" "song$i.tab"
  songs+=("song$i.amd")
done
"$adconva" --batch --force "${songs[@]}" > /dev/null  # every PRQ file there, to be replaced

now() { date +%s%N; }
loop_times=()
batch_times=()
for _ in $(seq "$rounds"); do
  start=$(now)
  for i in $(seq -w 1 500); do "$adconva" "song$i.amd" "song$i.prq" "song$i.tab" < /dev/null > /dev/null; done
  loop_times+=($(( $(now) - start )))
  start=$(now)
  "$adconva" --batch --force "${songs[@]}" > /dev/null
  batch_times+=($(( $(now) - start )))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
loop_ns=$(median "${loop_times[@]}")
batch_ns=$(median "${batch_times[@]}")
echo "500 songs replacing their PRQ files ($(df -T . | awk 'NR == 2 { print $2 }')): shell loop" \
     "$(( loop_ns / 1000000 )) ms, --batch $(( batch_ns / 1000000 )) ms, ratio" \
     "$(awk -v a="$batch_ns" -v b="$loop_ns" 'BEGIN { printf "%.3f", a / b }') (goal: at most 0.2)"
