#!/usr/bin/env bash
# Stands in for the program under `make emulate`: talks to the module named
# by TRACEBENCH_UCAL_PORT and prints what it saw.
set -u
port=${TRACEBENCH_UCAL_PORT:?}
echo "port $port -> $(readlink "$port")"
stty -F "$port" raw -echo || exit 1
exec 3<>"$port"
ask() {
  printf '%s\n' "$1" >&3
  local reply
  IFS= read -r -t 20 reply <&3 || reply="(no reply)"
  echo "$1 => $reply"
}
ask "I?"
echo "temperature 31.5" > "$(dirname "$port")/ucal.ctl"
sleep 0.5
ask "T?"
ask "S4"
ask "S?"
echo "connection: $(grep -v '^#' "$KV7100_EMU_CONNECT")"
exec 3>&-
