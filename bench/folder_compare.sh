#!/usr/bin/env bash
# Whole-process figures of one conversion in a folder of 30,000 files against the same run in a
# folder of 8, in paired runs after a warm-up: a save should cost the same however full its
# folder is. Twice: with every name found as given (no listing at all), and with the module,
# output and table typed in another letter case than on disk (one listing of the folder for
# the three, nothing sorted).
# Usage: bench/folder_compare.sh [build directory, default build/bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
adconva=$build/adconva/adconva
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-folders-XXXXXX")
trap 'rm -rf "$work"' EXIT
for folder in SMALL LARGE; do
  mkdir "$work/$folder"
  cp "$root/examples/demo.amd" "$work/$folder/DEMO.AMD"
  cp "$root/examples/demo.tab" "$work/$folder/DEMO.TAB"
  printf '\0\0\0\0\0\0\023\0\022an earlier song' > "$work/$folder/OUT.PRQ"
done
for n in 1 2 3 4 5; do : > "$work/SMALL/other$n.txt"; done
(cd "$work/LARGE" && seq -f 'song%05g.prq' 29997 | xargs touch)

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "folders: $(ls -A "$work/SMALL" | wc -l) and $(ls -A "$work/LARGE" | wc -l) entries"
# Runs `adconva` with the names given in both folders, in turns of order, and prints the median
# of each and their ratio.
compare() {
  local label=$1; shift
  local small=() large=()
  for _ in $(seq 20); do
    (cd "$work/SMALL" && "$adconva" "$@" > /dev/null)
    (cd "$work/LARGE" && "$adconva" "$@" > /dev/null)
  done
  for round in $(seq 201); do
    for which in $(( round % 2 )) $(( 1 - round % 2 )); do
      local folder=SMALL
      [ "$which" = 1 ] && folder=LARGE
      cd "$work/$folder"
      local start; start=$(now)
      "$adconva" "$@" > /dev/null
      local took=$(( $(now) - start ))
      if [ "$which" = 0 ]; then small+=("$took"); else large+=("$took"); fi
    done
  done
  local small_ns large_ns
  small_ns=$(median "${small[@]}")
  large_ns=$(median "${large[@]}")
  echo "$label: 30,000 files $(( large_ns / 1000 )) us, 8 files $(( small_ns / 1000 )) us," \
       "ratio $(awk -v a="$large_ns" -v b="$small_ns" 'BEGIN { printf "%.2f", a / b }')"
}
compare "names found as given (goal: at most 1.2)" DEMO.AMD OUT.PRQ DEMO.TAB
# The words of the command line reach the program upper-cased; these are stored in lower case.
for folder in SMALL LARGE; do
  mv "$work/$folder/DEMO.AMD" "$work/$folder/demo.amd"
  mv "$work/$folder/OUT.PRQ" "$work/$folder/out.prq"
  mv "$work/$folder/DEMO.TAB" "$work/$folder/demo.tab"
done
compare "names in another letter case (one listing of the folder, nothing sorted)" DEMO.AMD OUT.PRQ DEMO.TAB
