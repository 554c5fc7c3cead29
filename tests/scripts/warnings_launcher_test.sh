#!/usr/bin/env bash
# The compiler launcher with a stand-in compiler that warns: a lenient build
# (werror.rsp without -Werror) keeps its object but dates it back, so the next
# build compiles it again; a strict build's object and a clean compile keep
# their time; the compiler's messages and status pass through either way.
set -uo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >cc <<'CC'
#!/bin/sh
# Writes the object after -o; warns when asked to.
out=""; prev=""
for a; do [ "$prev" = "-o" ] && out=$a; prev=$a; done
[ -n "${WARN:-}" ] && echo "x.cpp:1:1: warning: unused variable 'x'" >&2
: >"$out"
exit "${STATUS:-0}"
CC
chmod +x cc
failed=0
check() { # name, expected "old" or "new", werror.rsp content, env...
  local name=$1 age=$2 rsp=$3
  shift 3
  printf '%s\n' "$rsp" >werror.rsp
  rm -f x.o
  messages=$(env "$@" "$launcher" ./cc -c x.cpp "@$work/werror.rsp" -o x.o 2>&1)
  local status=$?
  local mtime
  mtime=$(stat -c %Y x.o)
  if [ "$age" = old ] && [ "$mtime" -ne 0 ]; then echo "$name: object not dated back"; failed=1; fi
  if [ "$age" = new ] && [ "$mtime" -eq 0 ]; then echo "$name: object dated back"; failed=1; fi
  if [ -n "${expect_warning:-}" ] && ! grep -q 'warning:' <<<"$messages"; then echo "$name: warning lost"; failed=1; fi
  if [ "$status" -ne "${expect_status:-0}" ]; then echo "$name: status $status"; failed=1; fi
}
expect_warning=1 check "lenient, warning" old "" WARN=1
expect_warning=1 check "strict, warning" new "-Werror" WARN=1
check "lenient, clean" new "" WARN=
expect_warning=1 expect_status=3 check "lenient, failed" new "" WARN=1 STATUS=3
exit "$failed"
