#!/bin/sh
# Runs a Windows program under Wine with the build tree's own prefix, quietly. The prefix is
# made on first use; a persistent wineserver keeps later runs quick and keeps Wine's helper
# processes from holding the caller's output open.
# Usage: wine-run.sh program.exe [arguments...]
: "${WINEPREFIX:=${ADCONV_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver)
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init < /dev/null > /dev/null 2>&1
fi
"$server" -p < /dev/null > /dev/null 2>&1
exec "$wine" "$@"
