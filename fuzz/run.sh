#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every fuzz target at the same time and says how each ended.
#   fuzz/run.sh BUILD_DIR SECONDS WORK_DIR [libFuzzer flags...]
# Each target reads its committed seeds (fuzz/corpus/<target>, never written) and keeps
# the inputs it finds in WORK_DIR/<target>; crash inputs go to WORK_DIR/artifacts.
# SECONDS 0 runs until the flags stop it (-runs=N). Exits 1 when any target failed.
set -u
build=$1 seconds=$2 work=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
targets="fuzz_driver_file fuzz_font_file fuzz_dos_path fuzz_key_events fuzz_format_value fuzz_utf8 fuzz_drawing"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Reports name functions and lines only through the release's own symbolizer.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer) || {
    echo "fuzz/run.sh: llvm-symbolizer is missing: install the Debian package llvm" >&2; exit 1; }
  export ASAN_SYMBOLIZER_PATH
fi

mkdir -p "$work/artifacts"
pids=""
for t in $targets; do
  # Longest input worth trying: the largest valid file, the longest path, a long session.
  case $t in
    fuzz_driver_file) max_len=4096 ;;
    fuzz_font_file) max_len=16384 ;;
    fuzz_dos_path) max_len=700 ;;
    fuzz_key_events) max_len=2048 ;;
    fuzz_format_value) max_len=18 ;;
    fuzz_utf8) max_len=64 ;;
    fuzz_drawing) max_len=512 ;;
  esac
  dict=""
  [ -f "$here/$t.dict" ] && dict="-dict=$here/$t.dict"
  mkdir -p "$work/$t"
  "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=$max_len -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" \
    $dict "$@" "$work/$t" "$here/corpus/$t" >"$work/$t.log" 2>&1 &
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
