#!/bin/sh
# Runs a Windows program under Wine with the build tree's own prefix, quietly. The prefix is
# made on first use; a persistent wineserver keeps later runs quick and keeps Wine's helper
# processes from holding the caller's output open.
# Usage: wine-run.sh program.exe [arguments...]
: "${WINEPREFIX:=$PWD/wineprefix}"  # the presets set it to the build tree's own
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
# Wine's helper processes start with the first program and outlive it; started by a trivial
# program of their own, they hold no caller's output open (ctest would wait for them).
helpers_running() {
  for pid in $(pgrep -f 'services.exe'); do
    tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
if ! helpers_running; then
  "$wine" cmd.exe /c exit < /dev/null > /dev/null 2>&1
fi
exec "$wine" "$@"
