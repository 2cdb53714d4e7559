#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs on the installed
# examples.  Usage: install_test.sh <build directory>
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/adconv-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
examples=$prefix/share/doc/adconv/examples
for page in "$prefix"/share/man/man1/adconva.1.gz "$prefix"/share/man/man1/adconvh.1.gz \
            "$prefix"/share/man/man5/adconv.5.gz; do
  [ -f "$page" ] || { echo "missing $page"; exit 1; }
done
cd "$prefix"
"$prefix/bin/adconva" "$examples/demo.amd" amd.prq "$examples/demo.tab" | tr -d '\r' | grep -qx 'Saving PRQ...Done!'
"$prefix/bin/adconvh" "$examples/demo.hsc" hsc.prq "$examples/demo.tab" | tr -d '\r' | grep -qx 'Saving PRQ...Done!'
"$prefix/bin/adconva" "$examples/demo-packed.amd" packed.prq "$examples/demo.tab" > /dev/null
for out in AMD.PRQ HSC.PRQ PACKED.PRQ; do
  size=$(stat -c %s "$out")
  [ "$size" -eq 61785 ] || { echo "$out is $size bytes"; exit 1; }
done
cmp AMD.PRQ PACKED.PRQ
echo "installed programs converted the examples"
