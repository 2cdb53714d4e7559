#!/usr/bin/env bash
# Builds the Debian package, checks its metadata, unpacks it and runs the programs from there.
# Usage: package_test.sh <build directory>
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > /dev/null
package=$(ls "$work"/*.deb)
info=$(dpkg-deb --info "$package")
for field in "Package: adconv" "Version: 1.0.0" "Section: sound" "Architecture: " "Depends: libc6" "Maintainer: "; do
  grep -q "$field" <<< "$info" || { echo "package metadata lacks '$field'"; echo "$info"; exit 1; }
done
dpkg-deb -x "$package" "$work/root"
examples=$work/root/usr/share/doc/adconv/examples
[ -f "$work/root/usr/share/man/man1/adconva.1" ] || { echo "no manual page in the package"; exit 1; }
cd "$work"
"$work/root/usr/bin/adconva" "$examples/demo.amd" amd.prq "$examples/demo.tab" > /dev/null
"$work/root/usr/bin/adconvh" "$examples/demo.hsc" hsc.prq "$examples/demo.tab" > /dev/null
[ "$(stat -c %s AMD.PRQ)" -eq 61785 ] && [ "$(stat -c %s HSC.PRQ)" -eq 61785 ]
echo "unpacked package converted the examples"
