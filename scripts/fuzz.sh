#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan and UBSan) and
# runs each one for a while, on seeds the game writes afresh (fuzz_corpus)
# plus what earlier runs kept in build/fuzz/corpus/<target>.
#   scripts/fuzz.sh [SECONDS [TARGET...]]     (default: 30 s, every target)
# FUZZ_JOBS targets run side by side (default 2). A target that fails leaves
# its input in build/fuzz/crashes/ and its log on standard output; the
# script then exits 1. Each target's executions are reported.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
shift || true
parallel=${FUZZ_JOBS:-2}
build_jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$build_jobs"
bin=build/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$bin"/fuzz_*; do
    name=${f##*/fuzz_}
    [ "$name" = corpus ] || targets+=("$name")
  done
fi

work=$(mktemp -d)
# The games' data folders, in memory where the machine has it: a save's
# fsync then costs nothing.
scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$scratch"' EXIT
export QUELLMARK_FUZZ_DIR="$scratch"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"
"$bin/fuzz_corpus" "$work/seeds" >/dev/null
mkdir -p "$bin/crashes"

# Runs one target and leaves its exit status beside its log.
run_one() {
  local t=$1 kept="$bin/corpus/$1"
  mkdir -p "$kept" "$work/seeds/$t"
  # New inputs go to the first folder, kept between runs; the seeds are only read.
  local rc=0
  "$bin/fuzz_$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$bin/crashes/$t-" "$kept" "$work/seeds/$t" >"$work/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$t.rc"
}

running=0
for t in "${targets[@]}"; do
  [ -x "$bin/fuzz_$t" ] || { echo "fuzz: no target $t"; exit 2; }
  run_one "$t" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for t in "${targets[@]}"; do
  rc=$(cat "$work/$t.rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log")
  if [ "$rc" = 0 ]; then
    echo "fuzz $t: ${execs:-?} executions in ${secs} s (${rate:-?}/s), no failure"
  else
    echo "fuzz $t: FAILED (exit status $rc); input kept in $bin/crashes/"
    tail -60 "$work/$t.log"
    failed=1
  fi
done
exit $failed
