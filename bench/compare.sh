#!/usr/bin/env bash
# Whole-process figures, each measured side by side with a familiar command in the same run:
#   table loading against `wc -w` on the same 24 MB table of single digits between commas,
#   one conversion against `cp` of a 61,785-byte file,
#   one conversion to an existing file against the I/O floor of a crash-safe replace
#   (safe_replace_floor), in paired runs after a warm-up,
#   one preview (--midi) against one conversion of the same song, in paired runs,
#   the heap peak of a conversion with a 1 KB and with a 25 MB table (valgrind massif).
# Usage: bench/compare.sh [build directory, default build/bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
adconva=$build/adconva/adconva
work=$(mktemp -d "${TMPDIR:-/tmp}/adconv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/examples/demo.amd" DEMO.AMD
cp "$root/examples/demo.tab" SMALL.TAB
while [ "$(stat -c %s SMALL.TAB)" -lt 1024 ]; do printf '0, 0, 0, 0\r\n' >> SMALL.TAB; done
awk 'BEGIN { line = "1,2,3,4,5,6,7,8,9,0\r"; while (n < 24 * 1024 * 1024) { print line; n += length(line) + 1 } }' > BIG.TAB
head -c 61785 /dev/urandom > SONG.BIN
bytes=$(stat -c %s BIG.TAB)

now() { date +%s%N; }
# Median of several timings of a command, in nanoseconds.
median_ns() {
  local runs=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    local start; start=$(now)
    "$@" > /dev/null
    times+=($(( $(now) - start )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

wc_ns=$(median_ns 11 wc -w BIG.TAB)
load_ns=$(median_ns 11 "$adconva" DEMO.AMD OUT.PRQ BIG.TAB)
echo "table loading, 24 MB: adconva $(( bytes * 1000 / load_ns )) MB/s, wc -w $(( bytes * 1000 / wc_ns )) MB/s," \
     "ratio $(awk -v a="$wc_ns" -v b="$load_ns" 'BEGIN { printf "%.2f", a / b }') (target: at least 2)"

cp_ns=$(median_ns 301 cp SONG.BIN COPY.BIN)
convert_ns=$(median_ns 301 "$adconva" DEMO.AMD OUT.PRQ SMALL.TAB)
echo "one conversion: adconva $(( convert_ns / 1000 )) us, cp of 61,785 bytes $(( cp_ns / 1000 )) us," \
     "ratio $(awk -v a="$convert_ns" -v b="$cp_ns" 'BEGIN { printf "%.2f", a / b }') (target: at most 1.5)"

# Paired: each round runs both, in turns of order, so a slower moment of the disk falls on both.
floor=$build/bench/safe_replace_floor
# An earlier PRQ file: the nine bytes every PRQ file starts with, then some text.
printf '\0\0\0\0\0\0\023\0\022an earlier song' > EXISTING.PRQ
cp EXISTING.PRQ FLOOR.PRQ
for _ in $(seq 20); do "$floor" DEMO.AMD SMALL.TAB FLOOR.PRQ; "$adconva" DEMO.AMD EXISTING.PRQ SMALL.TAB > /dev/null; done
floor_times=()
convert_times=()
for round in $(seq 201); do
  for which in $(( round % 2 )) $(( 1 - round % 2 )); do
    start=$(now)
    if [ "$which" = 0 ]; then
      "$floor" DEMO.AMD SMALL.TAB FLOOR.PRQ
      floor_times+=($(( $(now) - start )))
    else
      "$adconva" DEMO.AMD EXISTING.PRQ SMALL.TAB > /dev/null
      convert_times+=($(( $(now) - start )))
    fi
  done
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
floor_ns=$(median "${floor_times[@]}")
replace_ns=$(median "${convert_times[@]}")
echo "one conversion to an existing file: adconva $(( replace_ns / 1000 )) us, crash-safe replace floor" \
     "$(( floor_ns / 1000 )) us, ratio $(awk -v a="$replace_ns" -v b="$floor_ns" 'BEGIN { printf "%.2f", a / b }')" \
     "(goal: at most 1.1, never above 1.3)"

# Paired too: the preview of the song against its conversion, both to new files.
preview_times=()
conversion_times=()
for round in $(seq 201); do
  for which in $(( round % 2 )) $(( 1 - round % 2 )); do
    rm -f PREVIEW.MID NEW.PRQ
    start=$(now)
    if [ "$which" = 0 ]; then
      "$adconva" --midi DEMO.AMD PREVIEW.MID SMALL.TAB > /dev/null
      preview_times+=($(( $(now) - start )))
    else
      "$adconva" DEMO.AMD NEW.PRQ SMALL.TAB > /dev/null
      conversion_times+=($(( $(now) - start )))
    fi
  done
done
preview_ns=$(median "${preview_times[@]}")
conversion_ns=$(median "${conversion_times[@]}")
echo "one preview: adconva --midi $(( preview_ns / 1000 )) us, one conversion $(( conversion_ns / 1000 )) us," \
     "ratio $(awk -v a="$preview_ns" -v b="$conversion_ns" 'BEGIN { printf "%.2f", a / b }') (target: at most 2)"

if command -v valgrind > /dev/null; then
  for table in SMALL.TAB BIG.TAB; do
    valgrind --tool=massif --massif-out-file=massif.out "$adconva" DEMO.AMD OUT.PRQ "$table" > /dev/null 2>&1
    peak=$(grep -E '^mem_heap_B=' massif.out | cut -d= -f2 | sort -n | tail -1)
    echo "heap peak with $table ($(stat -c %s "$table") bytes): $peak bytes (target: the same for both, under 1 MiB)"
  done
fi
