#!/bin/sh
# The station under a hostile LAN: poll-step lateness, greeting time, guessing rate, line costs.
#   bench/hostile_lan.sh [build folder] [seconds of guessing]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-60}
cmake --build "$build" --target hostile_lan modemsim -j4 >/dev/null
exec "$build/bench/hostile_lan" "$seconds"
