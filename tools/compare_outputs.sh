#!/usr/bin/env bash
# Runs two builds of the programs over the same songs and compares every file and screen they
# make, byte for byte: for a change that must leave the outputs as they were. Each song of the
# folders given (and the examples) is converted, previewed, listed, given a starting table and
# converted in a batch with --midi; a few failing runs are compared by their screens. The
# reports' addresses fold in source lines, so only their step (the first four digits) is
# compared.
# Usage: tools/compare_outputs.sh OLD_BUILD NEW_BUILD [FOLDER...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
songs=()
for song in "$root"/examples/*.amd "$root"/examples/*.hsc; do songs+=("$song"); done
for folder in "$@"; do
  for song in "$folder"/*; do
    case "$song" in *.AMD|*.amd|*.HSC|*.hsc) songs+=("$song") ;; esac
  done
done

# Runs one case in a fresh folder holding the song (as SONG.<ext>) and a table, with each build,
# and compares what is in the folder afterwards and what the run printed.
differences=0
cases=0
run_case() {
  local song=$1 label=$2; shift 2
  local ext=${song##*.}
  local program
  case "$ext" in amd|AMD) program=adconva ;; *) program=adconvh ;; esac
  for build in old new; do
    local dir="$work/$build"
    rm -rf "$dir"
    mkdir "$dir"
    cp "$song" "$dir/SONG.${ext^^}"
    cp "$root/examples/demo.tab" "$dir/SONG.TAB"
    local binary
    binary=$([ "$build" = old ] && echo "$old" || echo "$new")/$program/$program
    (cd "$dir" && "$binary" "$@" < /dev/null > screen.txt 2>&1; echo "exit $?" >> screen.txt) || true
    sed -i -E 's/(at address [0-9A-F]{4}):[0-9A-F]{4}/\1:----/' "$dir/screen.txt"
  done
  cases=$((cases + 1))
  if ! diff -r "$work/old" "$work/new" > /dev/null; then
    differences=$((differences + 1))
    echo "differs: $(basename "$song") $label"
    diff -r "$work/old" "$work/new" | head -5 || true
  fi
}

for song in "${songs[@]}"; do
  ext=${song##*.}
  run_case "$song" convert "SONG.${ext^^}" OUT.PRQ SONG.TAB
  run_case "$song" midi --midi "SONG.${ext^^}" OUT.MID
  run_case "$song" instruments --instruments "SONG.${ext^^}" SONG.TAB
  run_case "$song" instruments-untabled --instruments "SONG.${ext^^}"
  run_case "$song" make-table --make-table "SONG.${ext^^}" NEW.TAB
  run_case "$song" batch --batch --midi "SONG.${ext^^}"
  run_case "$song" batch-again --batch --force --midi --table SONG.TAB "SONG.${ext^^}"
  run_case "$song" missing-table "SONG.${ext^^}" OUT.PRQ NONE.TAB
  run_case "$song" output-is-song "SONG.${ext^^}" "SONG.${ext^^}" SONG.TAB
  run_case "$song" table-exists --make-table "SONG.${ext^^}" SONG.TAB
  run_case "$song" no-table-name "SONG.${ext^^}" OUT.PRQ
  run_case "$song" midi-over-table --midi "SONG.${ext^^}" SONG.TAB
  run_case "$song" batch-missing-table --batch --table NONE.TAB "SONG.${ext^^}"
  run_case "$song" batch-up-to-date --batch "SONG.${ext^^}" "SONG.${ext^^}"
done
echo "$cases cases, $differences differing"
[ "$differences" = 0 ]
