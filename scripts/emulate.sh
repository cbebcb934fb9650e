#!/usr/bin/env bash
# Runs a program on the emulated KV7100: scripts/emulate.sh <build folder>.
#   PROGRAM  the program (default: the build's tracebench)
#   ARGS     its arguments, split at white space
# Variables of emulator/kv7100/emulate.env and emulator/ucal/emulate.env that
# the caller has not set are set from them. A run folder under the build tree
# gets the connection file (KV7100_EMU_CONNECT) and the emulator's log
# (KV7100_EMU_LOG) unless the caller chose them. With EMULATE_UCAL=1 the uCal
# module's emulator runs beside the program, coupled to that connection file,
# its port exported as TRACEBENCH_UCAL_PORT, and stops when the program ends.
# Unless KV7100_EMU_FLASH is set, the instrument's flash holds a factory
# calibration of the test set, measured at the first run and kept in the build
# tree. HOME is left as it is.
set -euo pipefail

fail() {
  echo "emulate: $*" >&2
  exit 1
}

[ $# -eq 1 ] || fail "usage: scripts/emulate.sh <build folder>"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ -d "$1" ] || fail "no build folder $1"
build=$(cd "$1" && pwd)

program=${PROGRAM:-$build/tracebench/tracebench}
if [ ! -f "$program" ] || [ ! -x "$program" ]; then
  fail "no program $program: build it, or choose one with PROGRAM="
fi

emu_dir=$(sed -n 's/^KV7100_EMU_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$emu_dir" ] && [ -e "$emu_dir/libusb-1.0.so.0" ] \
  || fail "the emulator is not built in $build (target kv7100_emu)"

# The profiles: NAME=value lines, read as text and never run.
profile_dir=$root/emulator/kv7100
between_from_profile=false
read_profile() {
  local profile=$1 line name value line_no=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_no=$((line_no + 1))
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    name=${line%%=*}
    value=${line#*=}
    [[ $line == *=* && $name =~ ^[A-Z][A-Z0-9_]*$ ]] || fail "$profile:$line_no: not NAME=value"
    if [ -z "${!name+set}" ]; then
      export "$name=$value"
      if [ "$name" = EMULATE_BETWEEN ]; then between_from_profile=true; fi
    fi
  done < "$profile"
}
read_profile "$profile_dir/emulate.env"
read_profile "$root/emulator/ucal/emulate.env"

ucal_program=$build/emulator/ucal/ucal_emu
if [ "${EMULATE_UCAL:-0}" = 1 ] && [ ! -x "$ucal_program" ]; then
  fail "the uCal emulator is not built in $build (target ucal_emu_program), or set EMULATE_UCAL=0"
fi

# The instrument's factory calibration: measured once per test set through the
# emulator with ideal standards and kept in the build tree as a flash image
# (a KV7100_EMU_FLASH the caller has set wins).
if [ -z "${KV7100_EMU_FLASH+set}" ]; then
  imager=$build/tracebench/acquisition/factory_cal_image
  [ -x "$imager" ] || fail "no $imager: build the target factory_cal_image, or set KV7100_EMU_FLASH="
  test_set=${KV7100_EMU_ERRORS:-default}
  image=$build/emulate/factory-cal-$(printf '%s' "$test_set" | cksum | cut -d' ' -f1).flash
  if [ ! -f "$image" ]; then
    mkdir -p "$build/emulate"
    work=$(mktemp -d "$build/emulate/factory-cal.XXXXXX")
    : > "$work/connection.txt"
    if ! env -u KV7100_EMU_FAULTS LD_LIBRARY_PATH="$emu_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" HOME="$work" \
        KV7100_EMU_DEVICES="${KV7100_EMU_DEVICES:-10000001}" KV7100_EMU_ERRORS="$test_set" \
        KV7100_EMU_SPEED=0 KV7100_EMU_NOISE=0 KV7100_EMU_SLEEP_SCALE=0 \
        KV7100_EMU_CONNECT="$work/connection.txt" KV7100_EMU_LOG="$work/emulator.log" \
        "$imager" "$work/connection.txt" "$work/image" > "$work/output.txt" 2>&1; then
      fail "the factory calibration was not measured: $(tail -n 3 "$work/output.txt")"
    fi
    mv "$work/image" "$image"
    rm -rf "$work"
  fi
  export KV7100_EMU_FLASH=$image
fi

run=$build/emulate/run-$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$run"

if [ -z "${KV7100_EMU_CONNECT+set}" ]; then
  export KV7100_EMU_CONNECT=$run/connection.txt
  between=${EMULATE_BETWEEN:-}
  if [ -n "$between" ] && [ "$between" != thru ] && [[ $between != /* ]]; then
    if $between_from_profile; then between=$profile_dir/$between; else between=$PWD/$between; fi
    between=$(realpath -m "$between")
  fi
  {
    echo "# What is connected at the emulated KV7100's ports."
    if [ -n "$between" ]; then echo "between = $between"; fi
  } > "$KV7100_EMU_CONNECT"
fi
if [ -z "${KV7100_EMU_LOG+set}" ]; then
  export KV7100_EMU_LOG=$run/emulator.log
fi

ucal_pid=
stop_ucal() {
  if [ -n "$ucal_pid" ]; then
    kill "$ucal_pid" 2>/dev/null || true
    wait "$ucal_pid" 2>/dev/null || true
  fi
}
if [ "${EMULATE_UCAL:-0}" = 1 ]; then
  # The module on a pseudo-terminal; its stable name is a link in the run folder.
  read -ra ucal_options <<< "${EMULATE_UCAL_OPTIONS:-}"
  "$ucal_program" --link="$run/ucal" --connect="$KV7100_EMU_CONNECT" --control="$run/ucal.ctl" \
    --transcript="$run/ucal-transcript.txt" "${ucal_options[@]}" > "$run/ucal.log" 2>&1 &
  ucal_pid=$!
  trap stop_ucal EXIT
  for _ in $(seq 100); do
    [ -L "$run/ucal" ] && [ -p "$run/ucal.ctl" ] && break
    kill -0 "$ucal_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -L "$run/ucal" ] && [ -p "$run/ucal.ctl" ] || fail "the uCal emulator did not start: $(cat "$run/ucal.log")"
  export TRACEBENCH_UCAL_PORT=$run/ucal
fi

cat <<INFO
Emulated KV7100: serial ${KV7100_EMU_DEVICES:-10000001}, test set ${KV7100_EMU_ERRORS:-default}, speed ${KV7100_EMU_SPEED:-1}
Run folder:      $run
Connection file: $KV7100_EMU_CONNECT
Emulator log:    $KV7100_EMU_LOG
Flash image:     $KV7100_EMU_FLASH
To switch standards, replace the connection file (write a new one, then
rename it over the old; the emulator reads it again when it changes), e.g.
  printf 'port1 = short\\nport2 = load\\n' > "$KV7100_EMU_CONNECT.new" && mv "$KV7100_EMU_CONNECT.new" "$KV7100_EMU_CONNECT"
Lines: port1 = / port2 = open, short, load or a .s1p file; between = thru or
a .s2p file (emulator/kv7100/README.md, "Connection description").
INFO
if [ -n "$ucal_pid" ]; then
  cat <<INFO
uCal module:     $TRACEBENCH_UCAL_PORT (TRACEBENCH_UCAL_PORT), options: ${EMULATE_UCAL_OPTIONS:-none}
uCal control:    $run/ucal.ctl, e.g. echo 'in-range 0' > "$run/ucal.ctl"
uCal transcript: $run/ucal-transcript.txt
Each switch of the module rewrites the connection file with the standard it
presents (emulator/ucal/README.md); write the file again to measure another
device afterwards.
INFO
fi
echo "Starting $program"

export LD_LIBRARY_PATH=$emu_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
read -ra args <<< "${ARGS:-}"
if [ -z "$ucal_pid" ]; then
  exec "$program" "${args[@]}"
fi
set +e
"$program" "${args[@]}"
status=$?
stop_ucal
exit $status
