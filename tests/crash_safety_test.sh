#!/bin/sh
# After "Done!" the PRQ file is on the disk: a crash right then leaves the name holding the new
# file, whole, never an empty one. An XFS image on a loop mount is shut down at once, as a power
# cut would leave it, and mounted again. Needs root, loop devices and xfsprogs; exits 77 (a
# skip) where the machine has none of them.
# Usage: crash_safety_test.sh adconva examples-directory
set -eu
program=$1
examples=$2
if [ "$(id -u)" != 0 ] || ! command -v mkfs.xfs > /dev/null || ! command -v xfs_io > /dev/null; then
  echo "needs root and xfsprogs"
  exit 77
fi
work=$(mktemp -d /tmp/adconv-crash-XXXXXX)
image=$work/disk.img
disk=$work/disk
cleanup() {
  umount "$disk" > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 300M "$image"
mkfs.xfs -q -f "$image"
mkdir "$disk"
if ! mount -o loop "$image" "$disk" > /dev/null 2>&1; then
  echo "no loop mounts on this machine"
  exit 77
fi
# Mounts the image again as after a power cut. The shut-down mount's loop device must be gone
# first, or the new mount can still be the shut-down one (every read "Input/output error"); on
# a loaded machine that can take a few tries. A mount that never comes back is the machine's
# failure, not the program's: the test is then skipped, saying so.
remount() {
  for _ in 1 2 3 4 5; do
    umount "$disk" 2> /dev/null || true
    for _ in $(seq 50); do
      [ -z "$(losetup -j "$image")" ] && break
      sleep 0.1
    done
    if mount -o loop "$image" "$disk" 2> /dev/null && ls "$disk" > /dev/null 2>&1; then
      return 0
    fi
    sleep 1
  done
  echo "the loop mount of the crashed image did not come back readable on this machine"
  exit 77
}
cp "$examples/demo.amd" "$disk/SONG.AMD"
cp "$examples/demo.tab" "$disk/T.TAB"
(cd "$work" && "$program" "$disk/SONG.AMD" EXPECTED.PRQ "$disk/T.TAB" > /dev/null)

for output in replaced new; do
  rm -f "$disk/OUT.PRQ"
  # An earlier PRQ file: the nine bytes every PRQ file starts with, then some text.
  [ "$output" = new ] || printf '\0\0\0\0\0\0\023\0\022an earlier song' > "$disk/OUT.PRQ"
  sync
  (cd "$disk" && "$program" SONG.AMD OUT.PRQ T.TAB > /dev/null)
  # Without -f: the log's part not yet on the disk is lost, as in a power cut.
  xfs_io -x -c 'shutdown' "$disk"
  remount
  if ! cmp -s "$disk/OUT.PRQ" "$work/EXPECTED.PRQ"; then
    echo "after a crash the $output OUT.PRQ is not the new song:"
    ls -l "$disk"
    exit 1
  fi
  if ls -a "$disk" | grep -q '^\.adconv-'; then
    echo "after a crash a temporary file is left:"
    ls -la "$disk"
    exit 1
  fi
done
# A directory its user may write and search but not list cannot be opened to be flushed: the
# file system is flushed instead. As an ordinary user, since root may list any directory.
if command -v setpriv > /dev/null; then
  mkdir "$disk/DROP"
  chown 65534:65534 "$disk/DROP"
  chmod 0333 "$disk/DROP"
  chmod 0644 "$disk/SONG.AMD" "$disk/T.TAB"
  sync
  for n in 1 2 3 4 5 6; do
    (cd "$disk" && setpriv --reuid=65534 --regid=65534 --clear-groups \
      "$program" SONG.AMD "DROP/SONG$n.PRQ" T.TAB > /dev/null)
  done
  xfs_io -x -c 'shutdown' "$disk"
  remount
  for n in 1 2 3 4 5 6; do
    if ! cmp -s "$disk/DROP/SONG$n.PRQ" "$work/EXPECTED.PRQ"; then
      echo "after a crash SONG$n.PRQ in a directory that cannot be listed is not the new song"
      exit 1
    fi
  done
fi
# A batch shut down in the middle (--force: the old files are older than nothing here, but
# must be replaced all the same): every PRQ name holds its old file or its new one, and every
# song the batch reported done holds the new one.
rm -rf "$disk/BATCH"
mkdir "$disk/BATCH"
printf '\0\0\0\0\0\0\023\0\022old song' > "$work/OLD.PRQ"
for n in $(seq -w 1 300); do
  cp "$disk/SONG.AMD" "$disk/BATCH/S$n.AMD"
  cp "$work/OLD.PRQ" "$disk/BATCH/S$n.PRQ"
done
sync
(cd "$disk/BATCH" && "$program" --batch --force --table ../T.TAB S*.AMD > "$work/batch.log") &
batch=$!
sleep 0.1
xfs_io -x -c 'shutdown' "$disk"
wait "$batch" || true
remount
done_count=0
for n in $(seq -w 1 300); do
  song="$disk/BATCH/S$n.PRQ"
  if grep -q "^S$n.AMD -> S$n.PRQ: Done!" "$work/batch.log"; then
    done_count=$((done_count + 1))
    cmp -s "$song" "$work/EXPECTED.PRQ" || { echo "S$n was reported done but lost its new song"; exit 1; }
  elif ! cmp -s "$song" "$work/EXPECTED.PRQ" && ! cmp -s "$song" "$work/OLD.PRQ"; then
    echo "after a crash in mid-batch S$n.PRQ is neither its old file nor its new one"
    exit 1
  fi
done
echo "a batch shut down after $done_count of 300 songs kept every file whole"
# XFS keeps both files' times through an exchange, so a file a replace has just swapped out to
# its temporary name can look unchanged for long: one is made here and left to age. A batch,
# which lists its folder for killed runs' temporary files, removes only those carrying the
# program's mark: this one, a user's file, stays.
mkdir "$disk/SWAPPED"
cp "$disk/SONG.AMD" "$disk/SWAPPED/A.AMD"
printf 'my letter' > "$disk/SWAPPED/.adconv-0123456789ab.tmp"
sleep 11
(cd "$disk/SWAPPED" && "$program" --batch --force --table ../T.TAB A.AMD > /dev/null)
if [ "$(cat "$disk/SWAPPED/.adconv-0123456789ab.tmp" 2> /dev/null)" != "my letter" ]; then
  echo "a file swapped out to a temporary name was removed by another run"
  exit 1
fi
echo "the new song survived each crash"
