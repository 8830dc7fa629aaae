#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz, then runs each one
# for the given number of seconds (default 600), two at a time.
#   fuzz/run.sh [SECONDS] [TARGET...]      e.g. fuzz/run.sh 60 zip audit_days
# It first prints how the figures are made: compiler, build type, compile flags, libFuzzer
# options. The corpora grow in a working copy ($TOLVAN_FUZZ_WORK, default build-fuzz/fuzz-work),
# never in fuzz/corpus; crash, leak and timeout inputs land in its artifacts folder and are
# copied into fuzz/regressions as <target>-crash-…, where the test suite replays them (mend the
# fault, then commit the input).
# With TOLVAN_FUZZ_MERGE=1 the new inputs that reach new code are merged (-merge=1) into
# fuzz/corpus/<target> after the run, and the coverage of the merged corpus is printed.
set -euo pipefail
seconds=${1:-600}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
work=${TOLVAN_FUZZ_WORK:-$build/fuzz-work}
jobs=${TOLVAN_FUZZ_JOBS:-2}
merge=${TOLVAN_FUZZ_MERGE:-0}
targets=${*:-$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')}
export CC=${CC:-clang} CXX=${CXX:-clang++}
# The targets' temporary folders (tree and instance_db make and remove hundreds of entries per
# execution) go to memory when the machine has /dev/shm: several times faster than a disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVAN_FUZZ=ON -DTOLVAN_BUILD_TESTS=OFF -DTOLVAN_BUILD_BENCH=OFF >/dev/null
names=()
for t in $targets; do names+=("fuzz_$t"); done
cmake --build "$build" --parallel 2 --target "${names[@]}"

# The flags that shape the figures, read from the compile and link lines of the first target.
first=${names[0]}
commands=$(ninja -C "$build" -t commands "fuzz/$first")
pick() { tr ' ' '\n' | grep -E '^-(O|g|f|std=|m)' | grep -v '^-fdiagnostics' | tr '\n' ' ' || true; }
flags=$(grep -F -- "-c $root/fuzz/$first.cpp" <<<"$commands" | pick)
linkflags=$(grep -F -- "-o fuzz/$first " <<<"$commands" | pick)
echo "compiler:   $("$CXX" --version | head -n 1)"
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
echo "flags:      $flags"
echo "link flags: $linkflags"
echo "run:        $seconds s per target, $jobs at a time, -rss_limit_mb=2048 -timeout=10, dictionary fuzz/dict/<target>.dict when present, temporary folders in ${TMPDIR:-/tmp}"
echo "machine:    $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

mkdir -p "$work/artifacts"
run_one() {
  t=$1
  mkdir -p "$work/$t"
  cp -n "$root/fuzz/corpus/$t"/* "$work/$t"/ 2>/dev/null || true
  dict=
  [ -f "$root/fuzz/dict/$t.dict" ] && dict=-dict=$root/fuzz/dict/$t.dict
  case $t in
    audit_days) maxlen=-max_len=64 ;;     # two day texts
    tree) maxlen="-max_len=512 -len_control=0" ;; # up to 64 records from the start
    instance_db) maxlen=-max_len=4096 ;;  # an SQL script
    *) maxlen= ;;
  esac
  start=$(date +%s)
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$t" "$work/$t" $dict $maxlen -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" >"$work/$t.log" 2>&1 || echo "fuzz_$t: FINDING, see $work/$t.log"
  elapsed=$(($(date +%s) - start)) # less than asked when a finding stopped the run
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$t.log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log")
  printf '%-14s %s s, %s executions, %s exec/s; %s\n' "$t" "$elapsed" "${execs:-?}" "${rate:-?}" "$done_line"
  if [ "$merge" = 1 ]; then
    "$build/fuzz/fuzz_$t" -merge=1 $dict $maxlen -rss_limit_mb=2048 -timeout=10 "$root/fuzz/corpus/$t" "$work/$t" \
      >"$work/$t.merge.log" 2>&1 || echo "fuzz_$t: merge failed, see $work/$t.merge.log"
    "$build/fuzz/fuzz_$t" "$root/fuzz/corpus/$t" $maxlen -runs=0 >"$work/$t.corpus.log" 2>&1 || true
    printf '%-14s committed corpus: %s files, %s\n' "$t" "$(ls "$root/fuzz/corpus/$t" | wc -l)" \
      "$(grep -E 'INITED' "$work/$t.corpus.log" | tail -n 1 | sed 's/^#[0-9]*[[:space:]]*//')"
  fi
}

running=0
for t in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait
if [ -n "$(ls -A "$work/artifacts")" ]; then
  cp -n "$work/artifacts"/* "$root/fuzz/regressions/"
  echo "findings, copied into fuzz/regressions (replayed by the fuzz_replay_* tests):"
  ls "$work/artifacts"
  exit 1
fi
