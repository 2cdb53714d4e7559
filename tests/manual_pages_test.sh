#!/usr/bin/env bash
# Renders each manual page and fails on any warning; the programs' pages must also give every
# error number a report can carry, the report's step numbers and their options, and name no
# install path that may not be where the files are.  Usage: manual_pages_test.sh <page>...
set -euo pipefail
for page in "$@"; do
  warnings=$(groff -t -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
  grep -q "SEE ALSO" <<< "$rendered" || { echo "$page did not render"; exit 1; }
  if grep -q "/usr/share/doc" <<< "$rendered"; then
    echo "$page names /usr/share/doc, which a /usr/local install or the ZIP does not have"; exit 1
  fi
  case $page in
    *.1)
      for number in 5 6 7 13 24 25 27 52 53 57 58 61 62 64 67 68 70 71 72 75 76; do
        grep -q "($number)" <<< "$rendered" || { echo "$page does not explain error $number"; exit 1; }
      done
      for text in OPTIONS --instruments --patches --batch --help --version 3B81 3B82 3B83 3B84 "Acoustic Grand Piano"; do
        grep -q -- "$text" <<< "$rendered" || { echo "$page does not tell of $text"; exit 1; }
      done
      ;;
  esac
done
echo "manual pages render without warnings and tell what a user needs"
