#!/usr/bin/env bash
# Runs vexmora-cli assemble on hostile lists under strace and fails if any file
# outside the list's folder is opened, created, renamed, removed or even looked at.
# usage: hostile_list_paths.sh VEXMORA_CLI    (exit 77: skipped)
set -euo pipefail
cli=$1
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "skipped: the sandbox refuses ptrace"; exit 77; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'H' >"$dir/p0.bin"
printf '\001\002' >"$dir/p1.bin"
failed=0

# Paths of every file system call the job made; the loader's and the run time's own are left out.
job_paths() {
  sed -n '/^[0-9]* execve(/d; s/^[0-9]* [a-z0-9_]*([^"]*"\(\([^"\\]\|\\.\)*\)".*/\1/p' "$1" |
    grep -v -e '^$' -e '^/etc/ld\.so\.' -e '\.so\(\.[0-9.]*\)\?$' -e '^/proc/' -e '^/sys/' \
      -e '^/dev/urandom$' -e '^/usr/lib/locale/' || true
}

check() {  # name, list text, expected message, names the job may touch besides the list (patterns)
  local name=$1 list=$2 message=$3 allowed=$4
  printf 'This file is created by Vexmora\r\nFile: 1\r\nAddr: 0\r\n%b' "$list" >"$dir/p.lst"
  local status=0
  # LeakSanitizer cannot run under ptrace; the test suite checks leaks.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -s 65536 -e trace=%file -o "$dir/trace" "$cli" --quiet assemble "$dir/p.lst" \
    2>"$dir/err" || status=$?
  local err
  err=$(head -c 60 "$dir/err")...$(tail -c 60 "$dir/err")
  if [ -n "$message" ] && { [ "$status" -ne 1 ] || [[ "$(cat "$dir/err")" != "vexmora-cli: $dir/"*": $message" ]]; }; then
    echo "FAIL $name: exit $status, stderr: $err"; failed=1
  fi
  if [ -z "$message" ] && [ "$status" -ne 0 ]; then
    echo "FAIL $name: exit $status, stderr: $err"; failed=1
  fi
  # The folder looked at to word a failure (is it there?) holds no temporary, nor does the
  # folder opened for its lock, read and written by the job.
  sed -i -e "\#^[0-9]* \(newfstatat\|statx\|stat\|lstat\)(\(AT_FDCWD, \)\?\"$dir\"#d" \
    -e "\#^[0-9]* openat(AT_FDCWD, \"$dir\", O_RDONLY|O_CLOEXEC|O_DIRECTORY)#d" "$dir/trace"
  local p
  while IFS= read -r p; do
    case "$p" in
      "$dir/p.lst") ;;
      # The folder itself, where the output is made unnamed (O_TMPFILE) until complete.
      "$dir") [ -z "$message" ] || { echo "FAIL $name: opened the folder for a temporary"; failed=1; } ;;
      "$dir"/.vx*.tmp) [ -z "$message" ] || { echo "FAIL $name: created a temporary"; failed=1; } ;;
      *)
        local ok=0 word
        for word in $allowed; do
          # shellcheck disable=SC2053 # the allowed names are patterns
          [[ "$p" == "$dir/"$word ]] && ok=1
        done
        if [[ "$p" == *"/.."* || $ok -eq 0 ]]; then
          echo "FAIL $name: touched ${p:0:200}"; failed=1
        fi ;;
    esac
  done < <(job_paths "$dir/trace")
  [ -e "$dir/p.shx" ] && [ -n "$message" ] && { echo "FAIL $name: p.shx was created"; failed=1; }
  rm -f "$dir/p.shx"
}

long=$(printf '7%.0s' $(seq 10000))
check "parent folder" 'File: ../x\r\n' "'../x' is not a valid integer value" ""
check "absolute path" 'File: /etc/passwd\r\n' "'/etc/passwd' is not a valid integer value" ""
check "through a folder" 'File: 1/../2\r\n' "'1/../2' is not a valid integer value" ""
check "leading space" 'File:  1\r\n' "' 1' is not a valid integer value" ""
check "sign" 'File: +1\r\n' "'+1' is not a valid integer value" ""
check "trailing letter" 'File: 1x\r\n' "'1x' is not a valid integer value" ""
check "embedded NUL" 'File: 1\0x\r\n' "'1\\0x' is not a valid integer value" ""
check "10,000 digits" "File: $long\r\n" "Invalid filename" "p0.bin p1.bin p7777*"  # strace shows at most 4,096 bytes of a path
# The control: a good list touches its parts, its temporary and its output, all in the folder.
check "good list" '' "" "p0.bin p1.bin p.shx"
[ "$failed" -eq 0 ] && echo "no file outside the list's folder was touched"
exit "$failed"
