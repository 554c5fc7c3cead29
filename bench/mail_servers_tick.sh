#!/bin/sh
# The poll tick while the local servers carry large mail over several connections.
#   bench/mail_servers_tick.sh [build folder] [connections] [seconds per load]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
connections=${2:-4}
seconds=${3:-10}
cmake --build "$build" --target mail_servers_tick modemsim -j4 >/dev/null
exec "$build/bench/mail_servers_tick" "$connections" "$seconds"
