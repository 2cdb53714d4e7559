#!/bin/sh
# A PRQ file in the root directory: its directory part is "/", not empty. The program runs in a
# chroot of its own (with the libraries it links), as root; exits 77 (a skip) elsewhere.
# Without /proc in the chroot, an unnamed new file is named by the privileged way; a build with
# a sanitizer, whose runtime reads /proc, gets the system's /proc in a mount namespace.
# Usage: root_directory_test.sh adconva examples-directory [sanitized]
set -eu
program=$1
examples=$2
sanitized=${3:-}
if [ "$(id -u)" != 0 ] || ! command -v chroot > /dev/null || ! command -v ldd > /dev/null; then
  echo "needs root, chroot and ldd"
  exit 77
fi
root=$(mktemp -d /tmp/adconv-root-XXXXXX)
trap 'rm -rf "$root"' EXIT
cp "$program" "$root/adconva"
for library in $(ldd "$program" | grep -o '/[^ ]*'); do
  mkdir -p "$root$(dirname "$library")"
  cp "$library" "$root$library"
done
cp "$examples/demo.amd" "$root/SONG.AMD"
cp "$examples/demo.tab" "$root/T.TAB"
run_in_root() {
  if [ -n "$sanitized" ]; then
    mkdir -p "$root/proc"
    unshare -m sh -c 'mount --bind /proc "$1/proc" && exec chroot "$1" /adconva /SONG.AMD /X.PRQ /T.TAB' \
      sh "$root"
  else
    chroot "$root" /adconva /SONG.AMD /X.PRQ /T.TAB
  fi
}
for run in new replaced; do
  if ! run_in_root > "$root/screen.txt"; then
    echo "the $run /X.PRQ was not written:"
    cat "$root/screen.txt"
    exit 1
  fi
  [ "$(stat -c %s "$root/X.PRQ")" = 61785 ] || { echo "the $run /X.PRQ is not a whole song"; exit 1; }
done
if ls -a "$root" | grep -q '^\.adconv-'; then
  echo "a temporary file is left in the root directory"
  exit 1
fi
echo "a PRQ file in the root directory is written and replaced"
