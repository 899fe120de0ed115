#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every fuzz target at the same time and says how each ended.
#   fuzz/run.sh BUILD_DIR SECONDS WORK_DIR [libFuzzer flags...]
# Each target reads its committed seeds (fuzz/corpus/<target> if any, never written) and keeps
# the inputs it finds in WORK_DIR/<target>; crash inputs go to WORK_DIR/artifacts.
# SECONDS 0 runs until the flags stop it (-runs=N). Exits 1 when any target failed.
set -u
build=$1 seconds=$2 work=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
# The targets are the fuzz_*.cpp files here, as cmake/fuzz.cmake builds them.
targets=$(for f in "$here"/fuzz_*.cpp; do basename "$f" .cpp; done)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Reports name functions and lines only through the release's own symbolizer.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer) || {
    echo "fuzz/run.sh: llvm-symbolizer is missing: install the Debian package llvm" >&2; exit 1; }
  export ASAN_SYMBOLIZER_PATH
fi

# Longest input worth trying, from the target's own "// max_len: N" line.
longest_input() {
  sed -n 's|^// max_len: \([0-9][0-9]*\).*|\1|p' "$here/$1.cpp"
}
# Checked before any target starts, so a failure leaves none running.
for t in $targets; do
  [ -n "$(longest_input "$t")" ] || { echo "fuzz/run.sh: $here/$t.cpp has no \"// max_len: N\" line" >&2; exit 1; }
  [ -x "$build/bin/$t" ] || { echo "fuzz/run.sh: $build/bin/$t is missing: build velmora_fuzzers" >&2; exit 1; }
done

mkdir -p "$work/artifacts"
pids=""
for t in $targets; do
  max_len=$(longest_input "$t")
  seeds=""
  [ -d "$here/corpus/$t" ] && seeds="$here/corpus/$t"
  dict=""
  [ -f "$here/$t.dict" ] && dict="-dict=$here/$t.dict"
  mkdir -p "$work/$t"
  "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=$max_len -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" \
    $dict "$@" "$work/$t" $seeds >"$work/$t.log" 2>&1 &
  pids="$pids $!"
done

failed=0
set -- $pids
for t in $targets; do
  wait "$1"
  rc=$?
  shift
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
  if [ "$rc" -eq 0 ]; then
    echo "$t: ok, ${runs:-?} runs"
  else
    failed=1
    echo "$t: FAILED (exit $rc), log $work/$t.log:"
    grep -v -e '^#[0-9]' -e 'Uses: ' "$work/$t.log" | tail -n 40
    ls "$work/artifacts" | grep "^$t-" | sed "s|^|  input: $work/artifacts/|"
  fi
done
exit $failed
