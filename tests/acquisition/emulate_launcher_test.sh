#!/usr/bin/env bash
# `make emulate`'s launcher with the probe as PROGRAM:
#   emulate_launcher_test.sh <source folder> <build folder> <probe> <device-under-test.s2p>
set -u
src=$1 build=$2 probe=$3 dut=$4
failed=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=$((failed + 1)); fi
}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
# Only the test's own settings on top of the profile.
unset $(compgen -v KV7100_EMU_) EMULATE_BETWEEN PROGRAM ARGS 2>/dev/null || true
serial=$(sed -n 's/^KV7100_EMU_DEVICES=//p' "$src/emulator/kv7100/emulate.env")

# The ideal test set and no noise from the caller win over the profile's
# realistic test set, so one sweep reads the device under test.
out=$(KV7100_EMU_ERRORS=ideal KV7100_EMU_NOISE=0 PROGRAM=$probe ARGS=$dut "$src/scripts/emulate.sh" "$build" 2>&1)
status=$?
echo "$out"
check "the probe ran and matched the device under test" [ $status -eq 0 ]
check "the probe read the profile's serial $serial" grep -qx "serial $serial" <<< "$out"
check "the flash holds a factory calibration" grep -qx "factory calibration on flash: yes" <<< "$out"
image=$(sed -n 's/^Flash image: *//p' <<< "$out")
check "the flash image is kept in the build tree" [ -f "$image" -a "${image#"$build"/emulate/}" != "$image" ]
log=$(sed -n 's/^Emulator log: *//p' <<< "$out")
conn=$(sed -n 's/^Connection file: *//p' <<< "$out")
check "the run folder holds the log and the connection file" [ -f "$log" -a -f "$conn" -a "$(dirname "$log")" = "$(dirname "$conn")" ]
check "the run folder is under the build tree" [ "${log#"$build"/}" != "$log" ]
check "the connection file puts the profile's two-port between the ports" grep -q "^between = /.*\.s2p$" "$conn"
check "the log records the probe's run" grep -q "dev0 opened" "$log"
check "the log records its close" grep -q "dev0 closed" "$log"
[ -n "$log" ] && rm -rf "$(dirname "$log")"

# A program that does not exist: an error naming it and PROGRAM=, nothing started.
# Other tests start the launcher meanwhile: look for a run folder of this
# launcher's own process.
PROGRAM=$home/no-such-program "$src/scripts/emulate.sh" "$build" > "$home/missing.out" 2>&1 &
pid=$!
wait $pid
status=$?
out=$(cat "$home/missing.out")
echo "$out"
check "a missing program fails" [ $status -ne 0 ]
check "the error names the file and PROGRAM=" grep -q "$home/no-such-program.*PROGRAM=" <<< "$out"
check "no run folder was made" [ -z "$(compgen -G "$build/emulate/run-*-$pid")" ]

echo "$failed failed"
[ $failed -eq 0 ]
