#!/usr/bin/env bash
# `make emulate`'s launcher starts the uCal emulator beside the program:
#   emulate_ucal_test.sh <source folder> <build folder>
set -u
src=$1 build=$2
failed=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=$((failed + 1)); fi
}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset $(compgen -v KV7100_EMU_) $(compgen -v EMULATE_) TRACEBENCH_UCAL_PORT PROGRAM ARGS 2>/dev/null || true

out=$(PROGRAM=$src/tests/emulator/ucal/ucal_probe.sh "$src/scripts/emulate.sh" "$build" 2>&1)
status=$?
echo "$out"
run=$(sed -n 's/^Run folder: *//p' <<< "$out")
check "the probe ran" [ $status -eq 0 ]
check "the port is the run folder's link to a pseudo-terminal" grep -q "^port $run/ucal -> /dev/pts/" <<< "$out"
check "the module answers with its identity" grep -q '^I? => .*,.*,.*,' <<< "$out"
check "the control FIFO sets the temperature" grep -qx 'T? => 31.50' <<< "$out"
check "the thru is confirmed" grep -qx 'S? => 4' <<< "$out"
check "the switch rewrote the instrument's connection file" grep -q 'connection: between = ucal_thru.s2p' <<< "$out"
check "the transcript holds the commands" grep -qx '> S4\\n' "$run/ucal-transcript.txt"
check "the emulator stopped with the program: link and FIFO gone" [ ! -e "$run/ucal" -a ! -e "$run/ucal.ctl" ]
[ -n "$run" ] && rm -rf "$run"

# Without the module: no port is exported.
out=$(EMULATE_UCAL=0 PROGRAM=/usr/bin/env "$src/scripts/emulate.sh" "$build" 2>&1)
check "EMULATE_UCAL=0 starts no module" [ $? -eq 0 ]
check "and exports no port" bash -c '! grep -q "^TRACEBENCH_UCAL_PORT=" <<< "$1"' _ "$out"
run=$(sed -n 's/^Run folder: *//p' <<< "$out")
[ -n "$run" ] && rm -rf "$run"

echo "$failed failed"
[ $failed -eq 0 ]
