#!/usr/bin/env bash
# Builds the Debian package as a packager would (with a maintainer and a homepage), checks it
# with Debian's own checker, unpacks it and runs the programs from there.
# Usage: package_test.sh <source directory> <build directory>
set -euo pipefail
source=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A build tree of the packager's own, configured like the one under test.
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADCONV_TESTS=OFF \
      -DCMAKE_CXX_COMPILER="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")" \
      -DADCONV_PACKAGE_MAINTAINER="Ada Packager <ada@example.org>" \
      -DADCONV_PACKAGE_HOMEPAGE="https://example.org/adconv" > /dev/null
cmake --build "$work/build" > /dev/null
(cd "$work/build" && cpack -G DEB > /dev/null)
package=$(ls "$work"/build/*.deb)
info=$(dpkg-deb --info "$package")
for field in "Package: adconv" "Version: 1.0.0" "Section: sound" "Architecture: " "Depends: libc6" \
             "Maintainer: Ada Packager <ada@example.org>" "Homepage: https://example.org/adconv"; do
  grep -q "$field" <<< "$info" || { echo "package metadata lacks '$field'"; echo "$info"; exit 1; }
done
if command -v lintian > /dev/null; then
  findings=$(lintian --allow-root "$package" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$findings" ] || { echo "lintian: $findings"; exit 1; }
else
  echo "lintian is not installed"; exit 1
fi
# Without a homepage setting, the field is left out.
cmake "$work/build" -DADCONV_PACKAGE_HOMEPAGE= > /dev/null
cpack -G DEB --config "$work/build/CPackConfig.cmake" -B "$work/plain" > /dev/null
if dpkg-deb --info "$work"/plain/*.deb | grep -q '^ Homepage:'; then
  echo "a package without a homepage setting names one"; exit 1
fi
# Without a maintainer (the build under test names none) no package is made up: cpack says
# how to name one.
if refusal=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/anonymous" 2>&1); then
  echo "a package was made without a maintainer"; exit 1
fi
grep -q -- "-DADCONV_PACKAGE_MAINTAINER=" <<< "$refusal" || { echo "cpack said: $refusal"; exit 1; }

dpkg-deb -x "$package" "$work/root"
examples=$work/root/usr/share/doc/adconv/examples
[ -f "$work/root/usr/share/man/man1/adconva.1.gz" ] || { echo "no manual page in the package"; exit 1; }
cd "$work"
"$work/root/usr/bin/adconva" "$examples/demo.amd" amd.prq "$examples/demo.tab" > /dev/null
"$work/root/usr/bin/adconvh" "$examples/demo.hsc" hsc.prq "$examples/demo.tab" > /dev/null
[ "$(stat -c %s AMD.PRQ)" -eq 61785 ] && [ "$(stat -c %s HSC.PRQ)" -eq 61785 ]
echo "the package passes lintian and its programs converted the examples"
