#!/usr/bin/env bash
# Splits two hostile flash files and reports the peak memory of each run; fails if
# a run goes over 64 MiB or writes other bytes than the line rules give.
# Not a ctest (it writes some 1.3 GB): run it by hand.
# usage: tests/hostile_memory.sh [VEXMORA_CLI] [SCRATCH_FOLDER]
set -euo pipefail
cli=${1:-build/cli/vexmora-cli}
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vexmora_memory_XXXXXX")
trap 'rm -rf "$work"' EXIT
limit_kib=$((64 * 1024))
failed=0

# 8,172 header bytes with no CR, LF or 0x1A (their place in the file changes nothing anyway).
head -c 8172 /dev/zero | tr '\0' 'H' >"$work/header"

run() {  # name, flash file
  local name=$1 flash=$2 peak
  /usr/bin/time -f '%M %e' -o "$work/time" "$cli" --quiet split "$flash"
  read -r peak seconds <"$work/time"
  printf '%-32s peak %6d KiB  %6.1f s\n' "$name" "$peak" "$seconds"
  if [ "$peak" -ge "$limit_kib" ]; then echo "FAIL $name: over 64 MiB"; failed=1; fi
}

expect() {  # name, file, expected sha256 or content
  local name=$1 file=$2 want=$3 got
  got=$(sha256sum <"$file" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then echo "FAIL $name: $file differs"; failed=1; fi
}

sum() { sha256sum | cut -d' ' -f1; }
list_sum() { printf 'This file is created by Vexmora\r\n%b' "$1" | sum; }

# 1: a gigabyte with no line end at all: one line of kind other, so part 1 stays empty.
{ cat "$work/header"; head -c 1000000000 /dev/zero | tr '\0' 'Z'; } >"$work/noeol.shx"
run "1 GB without a line end" "$work/noeol.shx"
expect "1 GB without a line end" "$work/Extracted Bin/noeol1.bin" "$(sum </dev/null)"
expect "1 GB without a line end" "$work/Extracted Bin/noeol.lst" "$(list_sum 'File: 1\r\n')"
rm -f "$work/noeol.shx"

# 2: one data record line of 100 MB: 50 MB of data, then the checksum pair, then a short record.
head -c 50000000 /dev/urandom >"$work/data"
hex() { if command -v xxd >/dev/null; then xxd -p -c 0 "$1"; else od -An -v -tx1 "$1"; fi | tr -d ' \n'; }
{
  cat "$work/header"
  printf 'S00600004844521B\r\nS3FF00001234'
  hex "$work/data"
  printf 'C5\r\nS3090000000001020304\r\n'
} >"$work/long.shx"
run "100 MB data record line" "$work/long.shx"
expect "100 MB data record line" "$work/Extracted Bin/long1.bin" \
  "$({ cat "$work/data"; printf '\001\002\003'; } | sum)"
expect "100 MB data record line" "$work/Extracted Bin/long.lst" "$(list_sum 'File: 1\r\nAddr: 00001234\r\n')"

[ "$failed" -eq 0 ] && echo "memory stayed under 64 MiB and the parts hold the right bytes"
exit "$failed"
