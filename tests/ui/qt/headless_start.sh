#!/usr/bin/env bash
# The desktop program started where no display can be opened: one line, exit
# status 1, no abort. $1: the built vexmora.
set -u
expected="vexmora: no display: run it on a desktop, or use vexmora-cli"
status=0
check() {  # check NAME ENV...
  local name=$1 out code
  shift
  out=$(cd "${TMPDIR:-/tmp}" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" 2>&1 </dev/null)
  code=$?
  if [ "$code" -ne 1 ] || [ "$out" != "$expected" ]; then
    echo "FAIL $name: exit $code, printed: $out"
    status=1
  fi
}
program=$1
check "no display at all"
check "a display nobody serves" DISPLAY=:97
check "a platform that does not exist" QT_QPA_PLATFORM=nosuch
exit $status
