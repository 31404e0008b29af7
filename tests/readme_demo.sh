#!/usr/bin/env bash
# The README's walk-through, run: each command of its "Try it" transcripts with the
# demo flash file, and then of the "Command line" section's, in a scratch folder, must print
# exactly what the README shows.
# $1: the built vexmora-cli; $2: the source folder.
set -euo pipefail
cli=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/cli" "$work/examples"
ln -s "$cli" "$work/build/cli/vexmora-cli"
cp "$source/examples/demo.shx" "$work/examples/"
cd "$work"

# The transcripts: "$ command" lines and what follows them, up to the next command.
awk '/^## (Try it|Command line)$/ {on = 1; next} /^## / {on = 0} on' "$source/README.md" |
  awk '/^```console/ {block = 1; next} /^```/ {block = 0} block' > transcript
[ -s transcript ] || { echo "FAIL: no transcript in the README"; exit 1; }
status=0
command='' expected=''
run() {
  [ -n "$command" ] || return 0
  actual=$(bash -c "$command" 2>&1 | tr -d '\r') || true
  if [ "$actual" != "$expected" ]; then
    printf 'FAIL: %s\n--- README\n%s\n--- printed\n%s\n' "$command" "$expected" "$actual"
    status=1
  fi
}
while IFS= read -r line; do
  if [[ $line == '$ '* ]]; then
    run
    command=${line#\$ } expected=''
  else
    expected+="${expected:+$'\n'}$line"
  fi
done < transcript
run
exit $status
