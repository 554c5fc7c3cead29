#!/bin/sh
# The compiler launcher of the own code: runs the compile ("$@" is ccache or
# the compiler, then its arguments) as it stands. A strict build (scripts/test,
# CI) and a lenient one (scripts/run) share build/ and run the same commands;
# only werror.rsp, which the configure writes, says -Werror or nothing. So an
# object that a lenient build compiled with a warning is dated back to 1970:
# the next build compiles it again, and a strict one fails on the warning
# rather than taking the object as it is.
object=""
rsp=""
previous=""
for argument in "$@"; do
  [ "$previous" = "-o" ] && object=$argument
  case "$argument" in
    @*/werror.rsp) rsp=${argument#@} ;;
  esac
  previous=$argument
done
if [ -z "$rsp" ] || [ -z "$object" ] || grep -q -- -Werror "$rsp" 2>/dev/null; then
  exec "$@"
fi
messages=$(mktemp) || exec "$@"
"$@" 2>"$messages"
status=$?
cat "$messages" >&2
if [ "$status" -eq 0 ] && grep -q 'warning:' "$messages"; then
  touch -d @0 "$object"
fi
rm -f "$messages"
exit "$status"
