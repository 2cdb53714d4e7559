#!/bin/sh
# Runs a Windows program under Wine with the build tree's own prefix, quietly. The prefix is
# made on first use; a persistent wineserver keeps later runs quick. Wine's helper processes
# start with the first program and outlive it, so a trivial program of their own starts them,
# holding no caller's output open (ctest would wait for them); a lock keeps parallel first
# runs from racing.
# Usage: wine-run.sh program.exe [arguments...]
: "${WINEPREFIX:=$PWD/wineprefix}"  # the presets set it to the build tree's own
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver)

# Nothing here may print on standard error, where the tests look for the programs' own output:
# a helper may end between pgrep and the read of its environment, so the read's own redirection
# is silenced too (2> first, before < is tried).
helpers_running() {
  for pid in $(pgrep -f 'services.exe' 2> /dev/null); do
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2> /dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      return 0
  done
  return 1
}

mkdir -p "$(dirname "$WINEPREFIX")"
exec 9> "$WINEPREFIX.lock"
flock 9
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init < /dev/null > /dev/null 2>&1 9>&-
fi
"$server" -p < /dev/null > /dev/null 2>&1 9>&-
if ! helpers_running; then
  "$wine" cmd.exe /c exit < /dev/null > /dev/null 2>&1 9>&-
fi
flock -u 9
exec 9>&-
exec "$wine" "$@"
