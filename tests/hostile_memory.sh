#!/usr/bin/env bash
# Splits two hostile flash files, and assembles and splits beside lists with a line of
# a gigabyte, and reports the peak memory of each run; fails if a run goes over 64 MiB
# (a list run over 16 MiB) or writes other bytes than the line rules give.
# Not a ctest (it writes some 2.3 GB): run it by hand.
# usage: tests/hostile_memory.sh [VEXMORA_CLI] [SCRATCH_FOLDER]
set -euo pipefail
cli=${1:-build/cli/vexmora-cli}
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vexmora_memory_XXXXXX")
trap 'rm -rf "$work"' EXIT
limit_kib=$((64 * 1024))
failed=0

# 8,172 header bytes with no CR, LF or 0x1A (their place in the file changes nothing anyway).
head -c 8172 /dev/zero | tr '\0' 'H' >"$work/header"

measure() {  # name, limit in KiB, expected exit status, vexmora-cli arguments...
  local name=$1 limit=$2 want=$3 peak seconds status=0
  shift 3
  /usr/bin/time -f '%M %e' -o "$work/time" "$cli" --quiet "$@" 2>"$work/stderr" || status=$?
  # time puts a line of its own before the figures when the exit status is not 0.
  read -r peak seconds < <(tail -n 1 "$work/time")
  printf '%-32s peak %6d KiB  %6.1f s\n' "$name" "$peak" "$seconds"
  if [ "$peak" -ge "$limit" ]; then echo "FAIL $name: over $((limit / 1024)) MiB"; failed=1; fi
  if [ "$status" -ne "$want" ]; then echo "FAIL $name: exit $status: $(cat "$work/stderr")"; failed=1; fi
}

run() {  # name, flash file
  measure "$1" "$limit_kib" 0 split "$2"
}

# name, text the failure ends with
expect_failure() {
  case "$(cat "$work/stderr")" in
    *": $2") ;;
    *) echo "FAIL $1: stderr: $(cat "$work/stderr")"; failed=1 ;;
  esac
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

rm -rf "$work/Extracted Bin" "$work/long.shx" "$work/data"

# 3-5: lists with a line of a gigabyte, of which the reader keeps only what it needs.
list_limit_kib=$((16 * 1024))
gigabyte() { head -c 1000000000 /dev/zero | tr '\0' "$1"; }
entries='File: 1\r\nAddr: 00100000\r\n'
mkdir "$work/small" "$work/Extracted Bin"
for folder in "$work" "$work/small"; do
  cp "$work/header" "$folder/fw0.bin"
  printf 'abc' >"$folder/fw1.bin"
done
printf 'Vexmora\r\n%b' "$entries" >"$work/small/fw.lst"
"$cli" --quiet assemble "$work/small/fw.lst"

# 3: the title at the end of a first line of 1 GB: the list is taken.
{ gigabyte x; printf 'Vexmora\r\n%b' "$entries"; } >"$work/fw.lst"
measure "assemble, 1 GB first line" "$list_limit_kib" 0 assemble "$work/fw.lst"
expect "assemble, 1 GB first line" "$work/fw.shx" "$(sum <"$work/small/fw.shx")"
mv "$work/fw.lst" "$work/Extracted Bin/fw.lst"
printf 'S00600004844521B\r\nS3060000000001F8\r\n' | cat "$work/header" - >"$work/fw1.shx"
# The split's collision check takes it too: its File: 10 names fw10.bin, fw1.shx's header part.
printf 'File: 10\r\n' >>"$work/Extracted Bin/fw.lst"
measure "split beside it" "$list_limit_kib" 1 split "$work/fw1.shx"
expect_failure "split beside it" "'fw10.bin' is a part of fw.lst"

# 4: a part line of 1 GB: the assemble names the line, the split takes it for no list of ours.
{ printf 'Vexmora\r\n%bFile: 10\r\nFile: ' "$entries"; gigabyte 1; printf '\r\n'; } >"$work/fw.lst"
rm -f "$work/fw.shx"
measure "assemble, 1 GB part line" "$list_limit_kib" 1 assemble "$work/fw.lst"
expect_failure "assemble, 1 GB part line" "line 5 is longer than a part line can be (32,768 characters)"
if [ -e "$work/fw.shx" ]; then echo "FAIL assemble, 1 GB part line: wrote fw.shx"; failed=1; fi
mv "$work/fw.lst" "$work/Extracted Bin/fw.lst"
measure "split beside the 1 GB part line" "$list_limit_kib" 0 split "$work/fw1.shx"
expect "split beside the 1 GB part line" "$work/Extracted Bin/fw11.bin" "$(printf '\001' | sum)"

[ "$failed" -eq 0 ] && echo "memory stayed under 64 MiB (16 MiB for the lists) and the outputs are right"
exit "$failed"
