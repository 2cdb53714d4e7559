#!/usr/bin/env bash
# A folder of 500 songs, each replacing its PRQ file, on the same disk, in turns, the median of
# each:
#   one --batch run against a shell loop of 500 single runs (goal: at most 0.2 of its time),
#   and the CPU time of each (goal: the batch at most 1.5x the loop's);
#   the batch against two floors with as many songs in flight (batch_floor), on 1, 4 and all
#   CPUs (taskset) (goal: at most 1.2x): the replace's I/O alone, and the program's own calls
#   for each song, its checks' included (--checks), which leaves the conversion's own work;
#   and the batch without --force, which reads each earlier PRQ file and, finding what the song
#   makes, keeps it, against the same floors.
# Usage: bench/batch_compare.sh [build directory, default build/bench] [rounds, default 5]
#        [format: amd (default) or hsc, whose songs the HSC checks look at too]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
rounds=${2:-5}
format=${3:-amd}
case $format in
  amd) program=$build/adconva/adconva ;;
  hsc) program=$build/adconvh/adconvh ;;
  *) echo "format: amd or hsc" >&2; exit 2 ;;
esac
floor=$build/bench/batch_floor
# Songs in flight, as the batch keeps them on so many CPUs (SongsInFlightFor), which a usual
# limit on open files allows.
most=$(sed -n 's/.*kMostBatchWorkers = \([0-9]*\);.*/\1/p' "$root/trackconv/process.h")
per_cpu=$(sed -n 's/.*kSongsInFlightPerCpu = \([0-9]*\);.*/\1/p' "$root/trackconv/process.h")
in_flight() { local n=$(( $1 * per_cpu )); echo $(( n < most ? n : most )); }
# Beside the build, not in /tmp, which may be a file system in memory that flushes nothing.
work=$(mktemp -d "$build/batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
songs=()
for i in $(seq -w 1 500); do
  cp "$root/examples/demo.$format" "song$i.$format"
  cp "$root/examples/demo.tab" "song$i.tab"
  songs+=("song$i.$format")
done
"$program" --batch --force "${songs[@]}" > /dev/null  # every PRQ file there, to be replaced

# Runs the command, and sets `elapsed` (ns) and `cpu` (ms of user and system time, children
# included).
TIMEFORMAT='%3U %3S'
measure() {
  local start; start=$(date +%s%N)
  local times; times=$( { time "$@" > /dev/null; } 2>&1 )
  elapsed=$(( $(date +%s%N) - start ))
  cpu=$(awk -v t="$times" 'BEGIN { split(t, f, " "); printf "%d", (f[1] + f[2]) * 1000 }')
}
loop() { for i in $(seq -w 1 500); do "$program" "song$i.$format" "song$i.prq" "song$i.tab" < /dev/null; done; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

loop_times=(); batch_times=(); loop_cpu=(); batch_cpu=()
for _ in $(seq "$rounds"); do
  measure loop; loop_times+=("$elapsed"); loop_cpu+=("$cpu")
  measure "$program" --batch --force "${songs[@]}"; batch_times+=("$elapsed"); batch_cpu+=("$cpu")
done
loop_ns=$(median "${loop_times[@]}"); batch_ns=$(median "${batch_times[@]}")
loop_ms=$(median "${loop_cpu[@]}"); batch_ms=$(median "${batch_cpu[@]}")
echo "500 songs replacing their PRQ files ($(df -T . | awk 'NR == 2 { print $2 }')): shell loop" \
     "$(( loop_ns / 1000000 )) ms, --batch $(( batch_ns / 1000000 )) ms, ratio" \
     "$(ratio "$batch_ns" "$loop_ns") (goal: at most 0.2)"
echo "CPU time of the same: shell loop ${loop_ms} ms, --batch ${batch_ms} ms, ratio" \
     "$(ratio "$batch_ms" "$loop_ms") (goal: at most 1.5)"

for cpus in 0 0-3 "0-$(( $(nproc) - 1 ))"; do
  workers=$(in_flight "$(taskset -c "$cpus" nproc)")
  floor_times=(); checks_times=(); batch_times=(); kept_times=()
  for round in $(seq "$rounds"); do
    # Each in turn, the order turned a step each round, so that no one always runs first.
    for step in 0 1 2 3; do
      case $(( (round + step) % 4 )) in
        # The floors write PRQ files of their own: the songs' own first, unmeasured.
        3) "$program" --batch --force "${songs[@]}" > /dev/null
           measure taskset -c "$cpus" "$program" --batch "${songs[@]}"; kept_times+=("$elapsed") ;;
        0) measure taskset -c "$cpus" "$floor" "$workers" "${songs[@]}"; floor_times+=("$elapsed") ;;
        1) measure taskset -c "$cpus" "$floor" --checks "$workers" "${songs[@]}"
           checks_times+=("$elapsed") ;;
        2) measure taskset -c "$cpus" "$program" --batch --force "${songs[@]}"
           batch_times+=("$elapsed") ;;
      esac
    done
  done
  floor_ns=$(median "${floor_times[@]}"); checks_ns=$(median "${checks_times[@]}")
  batch_ns=$(median "${batch_times[@]}"); kept_ns=$(median "${kept_times[@]}")
  echo "500 songs on CPUs $cpus, $workers in flight: --batch --force $(( batch_ns / 1000000 )) ms;" \
       "the replace's I/O $(( floor_ns / 1000000 )) ms, ratio $(ratio "$batch_ns" "$floor_ns");" \
       "the program's calls $(( checks_ns / 1000000 )) ms, ratio $(ratio "$batch_ns" "$checks_ns")" \
       "(goal: at most 1.2); --batch, every PRQ file kept, $(( kept_ns / 1000000 )) ms, ratio" \
       "$(ratio "$kept_ns" "$checks_ns") to the program's calls"
done
