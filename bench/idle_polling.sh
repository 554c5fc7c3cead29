#!/bin/sh
# CPU time of 60 s of idle host-mode polling against the modem simulator.
#   bench/idle_polling.sh [build folder] [seconds]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-60}
cmake --build "$build" --target idle_polling modemsim -j4 >/dev/null
exec "$build/bench/idle_polling" "$seconds"
