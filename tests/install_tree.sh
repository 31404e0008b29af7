#!/usr/bin/env bash
# What `cmake --install` puts where, into a scratch prefix: the programs, the man
# pages (they render, and name every command with its exit statuses), the completion
# scripts (bash offers the commands), the desktop entry with its icon and MIME types,
# the README with the demo flash file its walk-through takes.
# $1: the build folder; $2: the source folder.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }

for file in bin/vexmora-cli share/man/man1/vexmora-cli.1 \
    share/bash-completion/completions/vexmora-cli share/zsh/vendor-completions/_vexmora-cli \
    share/applications/vexmora.desktop share/icons/hicolor/scalable/apps/vexmora.svg \
    share/mime/packages/vexmora.xml share/doc/vexmora/LICENSE share/doc/vexmora/README.md \
    share/doc/vexmora/examples/demo.shx; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done
if [ -f "$build/ui/vexmora" ]; then
  [ -x "$prefix/bin/vexmora" ] || fail "bin/vexmora not installed"
  [ -s "$prefix/share/man/man1/vexmora.1" ] || fail "the window's man page not installed"
fi
"$prefix/bin/vexmora-cli" --version | grep -q '^Vexmora ' || fail "installed vexmora-cli does not run"
cmp -s "$source/ui/vexmora.svg" "$prefix/share/icons/hicolor/scalable/apps/vexmora.svg" || fail "another icon"
grep -q '^Icon=vexmora$' "$prefix/share/applications/vexmora.desktop" || fail "desktop entry without the icon"
# Several files at once, as the window takes them.
grep -q '^Exec=vexmora %F$' "$prefix/share/applications/vexmora.desktop" || fail "desktop entry does not pass the files"
grep -q 'pattern="\*.shx"' "$prefix/share/mime/packages/vexmora.xml" || fail "no MIME type for .shx"

# The installed README's walk-through takes the demo from where the package puts it.
cmp -s "$source/examples/demo.shx" "$prefix/share/doc/vexmora/examples/demo.shx" || fail "another demo.shx"
grep -q '/usr/share/doc/vexmora/examples/demo\.shx' "$prefix/share/doc/vexmora/README.md" ||
  fail "the installed README does not say where the demo is"

overview=$("$prefix/bin/vexmora-cli" --help)
commands=$(sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' <<<"$overview")
[ -n "$commands" ] || fail "no commands in the help"
# "NAME STATUSES" for each command, as the help's last section lists them.
statuses=$(sed -n '/^exit status:$/,/^$/s/^    \([a-z][a-z]*\)  *\(.*\)/\1 \2/p' <<<"$overview")
[ "$(cut -d ' ' -f 1 <<<"$statuses")" = "$commands" ] || fail "the help's exit statuses are not its commands':"$'\n'"$statuses"
if command -v man >/dev/null; then
  render() { LC_ALL=C MANWIDTH=200 man -l "$1" 2>&1; }
  # A section's text with its lines and spaces run together.
  section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$2" | tr -s ' \n' '  '; }
  page=$(render "$prefix/share/man/man1/vexmora-cli.1") || fail "man cannot render the page"
  for command in $commands; do
    [ "$command" = help ] && continue  # explained by the overview
    grep -q "^   $command\$" <<<"$page" || fail "the man page has no section for $command"
  done
  grep -q 'share/doc/vexmora/README.md' <<<"$page" || fail "the man page does not name the README"
  pages=(vexmora-cli.1:"EXIT STATUS")
  if [ -f "$build/ui/vexmora" ]; then
    window=$(render "$prefix/share/man/man1/vexmora.1") || fail "man cannot render the window's page"
    grep -q 'Extract BIN files from SHX' <<<"$window" || fail "the window's page does not name its buttons"
    pages+=(vexmora.1:"COMMAND LINE")
  fi
  for entry in "${pages[@]}"; do
    listing=$(section "${entry#*:}" "$(render "$prefix/share/man/man1/${entry%%:*}")")
    while read -r row; do
      grep -qF " $row " <<<"$listing" || fail "${entry%%:*} does not give, under ${entry#*:}: $row"
    done <<<"$statuses"
  done
fi

offered=$(PATH="$prefix/bin:$PATH" bash -c '
  source "$1/share/bash-completion/completions/vexmora-cli"
  complete -p vexmora-cli >/dev/null || exit 1
  COMP_WORDS=(vexmora-cli ""); COMP_CWORD=1; _vexmora_cli
  echo "${COMPREPLY[*]}"
  COMP_WORDS=(vexmora-cli help ""); COMP_CWORD=2; _vexmora_cli
  echo "${COMPREPLY[*]}"
  for command in split assemble verify; do
    COMP_WORDS=(vexmora-cli $command --); COMP_CWORD=2; _vexmora_cli
    echo "${COMPREPLY[*]}"
  done
  COMP_WORDS=(vexmora-cli info --); COMP_CWORD=2; _vexmora_cli
  echo "${COMPREPLY[*]}"' _ "$prefix") || fail "bash does not take the completion script"
# patch: its options, a list after --from, any file after --file.
mkdir "$prefix/files" && touch "$prefix/files/fw.shx" "$prefix/files/fw.lst" "$prefix/files/new.bin"
patch_offered=$(cd "$prefix/files" && PATH="$prefix/bin:$PATH" bash -c '
  source "$1/share/bash-completion/completions/vexmora-cli"
  COMP_WORDS=(vexmora-cli patch fw.shx --); COMP_CWORD=3; _vexmora_cli
  echo "${COMPREPLY[*]}"
  COMP_WORDS=(vexmora-cli patch fw.shx --from ""); COMP_CWORD=4; _vexmora_cli
  echo "${COMPREPLY[*]}"
  COMP_WORDS=(vexmora-cli patch fw.shx --at 100 --file ""); COMP_CWORD=6; _vexmora_cli
  echo "${COMPREPLY[*]}"
  COMP_WORDS=(vexmora-cli patch fw.shx --crc CRC-16); COMP_CWORD=4; _vexmora_cli
  echo "${COMPREPLY[*]}"' _ "$prefix")
for option in --at --bytes --file --part --from --in-place --dry-run --crc --over --fill --big-endian; do
  grep -qw -- "$option" <<<"$(sed -n 1p <<<"$patch_offered")" || fail "completion does not offer patch $option"
done
[ "$(sed -n 4p <<<"$patch_offered")" = "CRC-16/CCITT-FALSE CRC-16/XMODEM CRC-16/MODBUS" ] ||
  fail "after --crc CRC-16: $(sed -n 4p <<<"$patch_offered")"
[ "$(sed -n 2p <<<"$patch_offered")" = fw.lst ] || fail "after --from: $(sed -n 2p <<<"$patch_offered")"
[ "$(tr ' ' '\n' <<<"$(sed -n 3p <<<"$patch_offered")" | sort | tr '\n' ' ')" = "fw.lst fw.shx new.bin " ] ||
  fail "after --file: $(sed -n 3p <<<"$patch_offered")"
# export and import: their formats after --format, any file as an image, an output or a
# header block, a flash file after --like.
image_offered=$(cd "$prefix/files" && PATH="$prefix/bin:$PATH" bash -c '
  source "$1/share/bash-completion/completions/vexmora-cli"
  complete_line() { COMP_WORDS=(vexmora-cli "$@"); COMP_CWORD=$(($# )); _vexmora_cli; echo "${COMPREPLY[*]}"; }
  complete_line export fw.shx --format ""
  complete_line import fw.hex --format ""
  complete_line import ""
  complete_line import fw.hex --like ""
  complete_line export fw.shx --header ""
  complete_line export fw.shx -o ""
  complete_line import fw.hex --header ""
  complete_line export fw.shx --' _ "$prefix")
expect_offered() {  # expect_offered LINE WANT WHAT: the words of that line, in any order
  local got
  got=$(sed -n "$1p" <<<"$image_offered" | tr ' ' '\n' | sort | tr '\n' ' ')
  [ "$got" = "$2" ] || fail "$3: '$got', not '$2'"
}
expect_offered 1 "bin ihex srec " "after export --format"
expect_offered 2 "ihex srec " "after import --format"
expect_offered 3 "fw.lst fw.shx new.bin " "as import's image"
expect_offered 4 "fw.shx " "after --like"
expect_offered 5 "fw.lst fw.shx new.bin " "after export --header"
expect_offered 6 "fw.lst fw.shx new.bin " "after export -o"
expect_offered 7 "fw.lst fw.shx new.bin " "after import --header"
for option in --format --range --fill --record-size --header --strict --json; do
  grep -qw -- "$option" <<<"$(sed -n 8p <<<"$image_offered")" || fail "completion does not offer export $option"
done
for command in $commands; do
  grep -qw -- "$command" <<<"$(sed -n 1p <<<"$offered")" || fail "completion does not offer $command"
  grep -qw -- "$command" <<<"$(sed -n 2p <<<"$offered")" || fail "completion does not offer $command after help"
done
grep -qw -- --json <<<"$(tail -n 1 <<<"$offered")" || fail "completion does not offer info --json"
for line in 3 4 5; do  # split, assemble, verify
  grep -qw -- --json <<<"$(sed -n "${line}p" <<<"$offered")" || fail "completion does not offer --json: $(sed -n "${line}p" <<<"$offered")"
done
grep -qw -- --version <<<"$(tail -n 1 <<<"$offered")" || fail "completion does not offer --version after a command"
# The README's install line, as root where there is no sudo and as a user with sudo: in a
# folder with a package, stand-ins for cmake, apt-get and sudo say how they were called.
line=$(sed -n '/^## Installing/,/^## Windows/p' "$source/README.md" | grep -m1 'apt-get install') ||
  fail "no install line in the README's Installing section"
deb=vexmora_$("$prefix/bin/vexmora-cli" --version | cut -d ' ' -f 2)_amd64.deb
mkdir -p "$prefix/readme/build" "$prefix/readme/root" "$prefix/readme/user"
touch "$prefix/readme/build/$deb"
for tool in cmake apt-get sudo; do
  printf '#!/bin/bash\necho "%s $*" >>"$CALLS"\n%s\n' "$tool" "$([ "$tool" = sudo ] && echo 'exec "$@"')" \
    >"$prefix/readme/user/$tool"
  [ "$tool" = sudo ] || cp "$prefix/readme/user/$tool" "$prefix/readme/root/$tool"
done
chmod +x "$prefix"/readme/{root,user}/*
for who in root user; do
  want="apt-get install ./build/$deb"
  [ "$who" = user ] && want="sudo $want"$'\n'"$want"
  calls=$(cd "$prefix/readme" && CALLS="$prefix/readme/$who.calls" PATH="$prefix/readme/$who" \
    "$BASH" -c "$line" 2>&1 && grep -v '^cmake ' "$prefix/readme/$who.calls") ||
    fail "the README's install line fails as $who: $calls"
  [ "$calls" = "$want" ] || fail "the README's install line as $who runs:"$'\n'"$calls"$'\n'"not:"$'\n'"$want"
done
echo "install tree: OK"
