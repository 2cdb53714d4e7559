#!/usr/bin/env bash
# Builds the Windows ZIP, unpacks it as a user would and runs both programs from it under Wine.
# Usage: zip_package_test.sh <build directory> <wine runner>
set -euo pipefail
build=$1
run=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-zip-XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work" > /dev/null
zip=$(ls "$work"/*.zip)
[ "$(basename "$zip")" = adconv-1.0.0-windows-x86_64.zip ] || { echo "the ZIP is $zip"; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
# One folder, named as the ZIP, holds everything.
[ "$(ls -A "$work/unpacked")" = adconv-1.0.0-windows-x86_64 ] ||
  { echo "the ZIP does not unpack into one folder:"; ls -A "$work/unpacked"; exit 1; }
cd "$work/unpacked/adconv-1.0.0-windows-x86_64"
for file in adconva.exe adconvh.exe README.md LICENSE doc/adconva.txt doc/adconvh.txt doc/adconv.txt \
            examples/demo.amd examples/demo-packed.amd examples/demo.hsc examples/demo.tab; do
  [ -f "$file" ] || { echo "the ZIP lacks $file"; ls -R; exit 1; }
done
grep -q "EXIT STATUS" doc/adconva.txt || { echo "the manual page is not plain text"; exit 1; }
# Written for a Windows user: nothing of the developers' Debian machine.
if grep -n -E 'apt-get|cmake|man adconv|ln -s|fluidsynth -a alsa|/dev/zero|/usr/' README.md doc/*.txt; then
  echo "the ZIP's texts speak of another system"; exit 1
fi
grep -q "foreground job" doc/adconva.txt doc/adconvh.txt && { echo "a text page speaks of terminal jobs"; exit 1; }
# Text for Windows editors: every line ends with CR LF.
for text in README.md LICENSE doc/adconva.txt doc/adconvh.txt doc/adconv.txt examples/README.md; do
  [ -f "$text" ] || { echo "the ZIP lacks $text"; exit 1; }
  if grep -qv $'\r$' "$text"; then
    echo "$text has lines without CR LF"; exit 1
  fi
done
"$run" ./adconva.exe examples\\demo.amd amd.prq examples\\demo.tab | tr -d '\r' | grep -qx 'Saving PRQ...Done!'
"$run" ./adconvh.exe examples\\demo.hsc hsc.prq examples\\demo.tab | tr -d '\r' | grep -qx 'Saving PRQ...Done!'
[ "$(stat -c %s AMD.PRQ)" -eq 61785 ] && [ "$(stat -c %s HSC.PRQ)" -eq 61785 ]
echo "the programs in the ZIP converted the examples"
