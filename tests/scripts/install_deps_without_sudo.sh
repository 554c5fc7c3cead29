#!/usr/bin/env bash
# scripts/install-deps run by an ordinary user on a machine without sudo, with
# packages missing: it says what to run as root and fails, having tried
# nothing. The PATH holds only stand-ins (every package missing, an ordinary
# user id) and the few tools the script may use: no sudo, no apt-get.
set -uo pipefail
source_dir=$1
tools=$(mktemp -d)
trap 'rm -rf "$tools"' EXIT
for tool in grep dirname; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$tools/dpkg-query"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 && exit 0\necho someone\n' >"$tools/id"
chmod +x "$tools/dpkg-query" "$tools/id"

failed=0
for args in "" "--test"; do
  output=$(PATH="$tools" /bin/bash "$source_dir/scripts/install-deps" $args 2>&1)
  status=$?
  expected="su -c '$source_dir/scripts/install-deps${args:+ $args}'"
  if [ "$status" -ne 1 ]; then
    echo "install-deps $args: status $status, not 1"; failed=1
  fi
  if ! grep -qF -- "$expected" <<<"$output"; then
    echo "install-deps $args: no line \"$expected\""; failed=1
  fi
  if ! grep -q 'missing packages: .*qt6-base-dev' <<<"$output"; then
    echo "install-deps $args: the missing packages are not named"; failed=1
  fi
  if grep -q 'command not found' <<<"$output"; then
    echo "install-deps $args: it tried a command that is not there"; failed=1
  fi
  [ "$failed" -ne 0 ] && printf '%s\n' "$output"
done
exit "$failed"
