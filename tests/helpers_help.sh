#!/usr/bin/env bash
# Every helper script in tools/ and bench/, and the benchmark's programs given, answers
# --help with its usage on standard output and exit status 0, and does nothing else.
# usage: helpers_help.sh SOURCE_DIR [PROGRAM...]
set -uo pipefail
source=$1
shift
failed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
helpers=("$@")
for file in "$source"/tools/* "$source"/bench/*; do
  [ -f "$file" ] && [ -x "$file" ] && helpers+=("$file")
done
for helper in "${helpers[@]}"; do
  name=${helper#"$source"/}
  # A helper that took --help for a job would start it here: the time it gets is short.
  (cd "$scratch" && timeout 60 "$helper" --help </dev/null >"$scratch/out" 2>"$scratch/err")
  code=$?
  if [ "$code" -ne 0 ] || ! grep -q '^usage: ' "$scratch/out" || [ -s "$scratch/err" ]; then
    echo "FAIL $name --help: exit status $code, standard output:"
    cat "$scratch/out"
    echo "standard error:"
    cat "$scratch/err"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "${#helpers[@]} helpers answer --help with their usage"
exit "$failed"
