#!/usr/bin/env bash
# run_fuzzers.sh <build dir> <seconds each> [target names...]
# Runs each libFuzzer program of <build dir>/fuzzers for a bounded time, one
# after the other. New inputs go to <build dir>/corpus/<name> (the committed
# seeds in tests/fuzz/corpus/<name> are read, never written); findings go to
# <build dir>/artifacts/<name>/. Appends "<name> <seconds> <inputs a second>"
# to <build dir>/fuzz-time.log. Fails when any target found something.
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

# The longest input each program is given: a little over what reaches all of
# its reader's syntax. Longer inputs only cost time per run; the one large
# seed kept per format (replayed by ctest on every build) covers the large
# paths. Seeds longer than this are cut to it.
max_len() {
  case $1 in
    time_string) echo 64 ;;
    freq_string) echo 128 ;;
    csv_read|segment_table_read|usb_factory_cal|equation) echo 512 ;;
    touchstone_read|emu_connection|usb_sweep) echo 1024 ;;
    usb_status|usb_flash) echo 1100 ;;
    cal_read|state_read|window_state|firmware_image|jedec_read) echo 4096 ;;
    *) echo 2048 ;;
  esac
}

# The settings readers keep what they read in Qt's per-file cache, which
# looks like a leak to libFuzzer after every input: its leak check would scan
# the whole heap each time (and stop doing so by itself after 1000 inputs).
# A leak there is still reported when the program ends. The remote-input
# target keeps a line as long as the limit (32 MB) and the window target a
# whole window: a scan of either after every input costs more than the input.
per_input_leak_check() {
  case $1 in
    cal_read|state_read|scpi_input|window_state) echo 0 ;;
    *) echo 1 ;;
  esac
}

# Files the readers are given are written for every input: on tmpfs that is
# a memory copy instead of a disk write and flush.
scratch=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/tb-fuzz.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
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
  # input (10 s) or a 2 GB allocation counts as a finding. A freed block
  # stays poisoned until 32 MB more have been freed (the default 256 MB
  # makes nearly every allocation of a short run fresh pages). Each
  # allocation and free records only its 4 innermost callers (the default
  # 30, unwound and stored for every one, costs a third of a settings
  # reader's run); a finding's own stack stays whole, and its input replayed
  # by the ctest program shows the full allocation stacks.
  TMPDIR=${scratch:-${TMPDIR:-/tmp}} QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32:malloc_context_size=4 \
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$name")" -detect_leaks="$(per_input_leak_check "$name")" \
    -artifact_prefix="$build/artifacts/$name/" -print_final_stats=1 \
    "$build/corpus/$name" "$here/corpus/$name" > "$build/artifacts/$name/last.log" 2>&1
  rc=$?
  rate=$(grep -o 'exec/s: [0-9]*' "$build/artifacts/$name/last.log" | tail -1 | cut -d' ' -f2)
  echo "$name $(( $(date +%s) - start )) ${rate:-?}" >> "$build/fuzz-time.log"
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^Done" "$build/artifacts/$name/last.log" | sed 's/^/   /'
  echo "   ${rate:-?} inputs a second"
  if [ $rc -ne 0 ]; then
    echo "   FINDING (exit $rc): see $build/artifacts/$name/last.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings or failures: ${failed[*]}"
  exit 1
fi
