#!/usr/bin/env bash
# run_fuzzers.sh <build dir> <seconds each> [target names...]
# Runs each libFuzzer program of <build dir>/fuzzers for a bounded time, one
# after the other. New inputs go to <build dir>/corpus/<name> (the committed
# seeds in tests/fuzz/corpus/<name> are read, never written); findings go to
# <build dir>/artifacts/<name>/. Appends "<name> <seconds>" to
# <build dir>/fuzz-time.log. Fails when any target found something.
set -u
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$build"/fuzzers/fuzz_*; do
    [ -x "$f" ] && names+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "no libFuzzer programs in $build/fuzzers" >&2
  exit 1
fi
failed=()
for name in "${names[@]}"; do
  bin=$build/fuzzers/fuzz_$name
  if [ ! -x "$bin" ]; then
    echo "no program $bin" >&2
    failed+=("$name")
    continue
  fi
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  echo "== fuzz_$name for ${seconds} s"
  start=$(date +%s)
  # A reader must answer any input quickly and within bounded memory: a slow
  # input (10 s) or a 2 GB allocation counts as a finding.
  QT_QPA_PLATFORM=offscreen "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/$name/" -print_final_stats=1 \
    "$build/corpus/$name" "$here/corpus/$name" > "$build/artifacts/$name/last.log" 2>&1
  rc=$?
  echo "$name $(( $(date +%s) - start ))" >> "$build/fuzz-time.log"
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^Done" "$build/artifacts/$name/last.log" | sed 's/^/   /'
  if [ $rc -ne 0 ]; then
    echo "   FINDING (exit $rc): see $build/artifacts/$name/last.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings or failures: ${failed[*]}"
  exit 1
fi
