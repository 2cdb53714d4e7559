#!/usr/bin/env bash
# The README's commands, in its order, in a fresh copy of the source: the Quick start's build,
# the install (into a scratch prefix in place of /usr/local) and the Debian package.
# Usage: readme_commands_test.sh <source directory>
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT

quick_start='cmake --preset default && cmake --build --preset default --target convert-examples'
install='cmake --install build/default --prefix /usr/local --strip'
package=('cmake --preset default -DADCONV_PACKAGE_MAINTAINER="Your Name <you@example.org>"'
         'cmake --build --preset default'
         'cd build/default && cpack -G DEB')
for command in "$quick_start" "$install" "${package[@]}"; do
  grep -qxF "    $command" "$source/README.md" || { echo "the README no longer says: $command"; exit 1; }
done

# The source as a clone has it: the files under version control, as they stand.
mkdir "$work/src"
if git -C "$source" rev-parse > /dev/null 2>&1; then
  (cd "$source" && git ls-files -z | xargs -0 cp --parents -t "$work/src")
else
  (cd "$source" && tar --exclude=./build -cf - .) | (cd "$work/src" && tar -xf -)
fi
cd "$work/src"

bash -c "$quick_start" > "$work/quick-start.log" 2>&1 || { tail -20 "$work/quick-start.log"; exit 1; }
for song in DEMO-AMD DEMO-PACKED DEMO-HSC; do
  [ "$(stat -c %s "build/default/examples/$song.PRQ" 2> /dev/null)" = 61785 ] ||
    { echo "the Quick start left no $song.PRQ"; exit 1; }
done

bash -c "${install//\/usr\/local/$work/prefix}" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
for file in bin/adconva bin/adconvh share/man/man1/adconva.1.gz share/man/man5/adconv.5.gz; do
  [ -f "$work/prefix/$file" ] || { echo "the install lacks $file"; exit 1; }
done

(for command in "${package[@]}"; do eval "$command"; done) > "$work/package.log" 2>&1 ||
  { tail -20 "$work/package.log"; exit 1; }
ls build/default/adconv_1.0.0_*.deb > /dev/null || { echo "no package was made"; exit 1; }
echo "the README's commands work in its order"
