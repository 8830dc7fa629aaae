#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz, then runs each one
# for the given number of seconds (default 600), two at a time.
#   fuzz/run.sh [SECONDS] [TARGET...]      e.g. fuzz/run.sh 60 zip audit_days
# The corpora grow in a working copy ($TOLVAN_FUZZ_WORK, default build-fuzz/fuzz-work), never in
# fuzz/corpus; crash, leak and timeout inputs land in its artifacts folder as <target>-crash-….
# To keep new inputs in the repository:
#   build-fuzz/fuzz/fuzz_zip -merge=1 fuzz/corpus/zip build-fuzz/fuzz-work/zip
set -euo pipefail
seconds=${1:-600}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
work=${TOLVAN_FUZZ_WORK:-$build/fuzz-work}
jobs=${TOLVAN_FUZZ_JOBS:-2}
targets=${*:-$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVAN_FUZZ=ON -DTOLVAN_BUILD_TESTS=OFF -DTOLVAN_BUILD_BENCH=OFF >/dev/null
names=()
for t in $targets; do names+=("fuzz_$t"); done
cmake --build "$build" --parallel 2 --target "${names[@]}"

mkdir -p "$work/artifacts"
run_one() {
  t=$1
  mkdir -p "$work/$t"
  cp -n "$root/fuzz/corpus/$t"/* "$work/$t"/ 2>/dev/null || true
  dict=
  [ -f "$root/fuzz/dict/$t.dict" ] && dict=-dict=$root/fuzz/dict/$t.dict
  maxlen=
  [ "$t" = audit_days ] && maxlen=-max_len=64
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$t" "$work/$t" $dict $maxlen -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" >"$work/$t.log" 2>&1 || echo "fuzz_$t: FINDING, see $work/$t.log"
  printf '%-14s %s\n' "$t" "$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$t.log" | tail -n 1 || true)"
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
  echo "findings in $work/artifacts:"; ls "$work/artifacts"; exit 1
fi
