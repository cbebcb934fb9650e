#!/usr/bin/env bash
# Runs a program on the emulated KV7100: scripts/emulate.sh <build folder>.
#   PROGRAM  the program (default: the build's tracebench)
#   ARGS     its arguments, split at white space
# Variables of emulator/kv7100/emulate.env that the caller has not set are
# set from it. A run folder under the build tree gets the connection file
# (KV7100_EMU_CONNECT) and the emulator's log (KV7100_EMU_LOG) unless the
# caller chose them. HOME is left as it is.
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

# The profile: NAME=value lines, read as text and never run.
profile_dir=$root/emulator/kv7100
profile=$profile_dir/emulate.env
between_from_profile=false
line_no=0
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

cat <<INFO
Emulated KV7100: serial ${KV7100_EMU_DEVICES:-10000001}, test set ${KV7100_EMU_ERRORS:-default}, speed ${KV7100_EMU_SPEED:-1}
Run folder:      $run
Connection file: $KV7100_EMU_CONNECT
Emulator log:    $KV7100_EMU_LOG
To switch standards, replace the connection file (write a new one, then
rename it over the old; the emulator reads it again when it changes), e.g.
  printf 'port1 = short\\nport2 = load\\n' > "$KV7100_EMU_CONNECT.new" && mv "$KV7100_EMU_CONNECT.new" "$KV7100_EMU_CONNECT"
Lines: port1 = / port2 = open, short, load or a .s1p file; between = thru or
a .s2p file (emulator/kv7100/README.md, "Connection description").
Starting $program
INFO

export LD_LIBRARY_PATH=$emu_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
read -ra args <<< "${ARGS:-}"
exec "$program" "${args[@]}"
