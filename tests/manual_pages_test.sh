#!/usr/bin/env bash
# Renders each manual page and fails on any warning.  Usage: manual_pages_test.sh <page>...
set -euo pipefail
for page in "$@"; do
  warnings=$(groff -t -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
  grep -q "SEE ALSO" <<< "$rendered" || { echo "$page did not render"; exit 1; }
done
echo "manual pages render without warnings"
