#!/usr/bin/env bash
# What `cmake --install` puts where, into a scratch prefix: the programs, the man
# page (it renders and names every command), the completion scripts (bash offers
# the commands), the desktop entry with its icon and MIME types.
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
    share/mime/packages/vexmora.xml share/doc/vexmora/LICENSE; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done
if [ -f "$build/ui/vexmora" ]; then
  [ -x "$prefix/bin/vexmora" ] || fail "bin/vexmora not installed"
  [ -s "$prefix/share/man/man1/vexmora.1" ] || fail "the window's man page not installed"
fi
"$prefix/bin/vexmora-cli" --version | grep -q '^Vexmora ' || fail "installed vexmora-cli does not run"
cmp -s "$source/ui/vexmora.svg" "$prefix/share/icons/hicolor/scalable/apps/vexmora.svg" || fail "another icon"
grep -q '^Icon=vexmora$' "$prefix/share/applications/vexmora.desktop" || fail "desktop entry without the icon"
grep -q '^Exec=vexmora %f$' "$prefix/share/applications/vexmora.desktop" || fail "desktop entry opens no file"
grep -q 'pattern="\*.shx"' "$prefix/share/mime/packages/vexmora.xml" || fail "no MIME type for .shx"

commands=$("$prefix/bin/vexmora-cli" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in the help"
if command -v man >/dev/null; then
  page=$(MANWIDTH=100 man -l "$prefix/share/man/man1/vexmora-cli.1" 2>&1) || fail "man cannot render the page"
  for command in $commands; do
    [ "$command" = help ] && continue  # explained by the overview
    grep -q "^   $command\$" <<<"$page" || fail "the man page has no section for $command"
  done
  grep -q 'share/doc/vexmora/README.md' <<<"$page" || fail "the man page does not name the README"
  if [ -f "$build/ui/vexmora" ]; then
    window=$(MANWIDTH=100 man -l "$prefix/share/man/man1/vexmora.1" 2>&1) || fail "man cannot render the window's page"
    grep -q 'Extract BIN files from SHX' <<<"$window" || fail "the window's page does not name its buttons"
  fi
fi

offered=$(PATH="$prefix/bin:$PATH" bash -c '
  source "$1/share/bash-completion/completions/vexmora-cli"
  complete -p vexmora-cli >/dev/null || exit 1
  COMP_WORDS=(vexmora-cli ""); COMP_CWORD=1; _vexmora_cli
  echo "${COMPREPLY[*]}"
  COMP_WORDS=(vexmora-cli help ""); COMP_CWORD=2; _vexmora_cli
  echo "${COMPREPLY[*]}"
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
  echo "${COMPREPLY[*]}"' _ "$prefix")
for option in --at --bytes --file --part --from --in-place --dry-run; do
  grep -qw -- "$option" <<<"$(sed -n 1p <<<"$patch_offered")" || fail "completion does not offer patch $option"
done
[ "$(sed -n 2p <<<"$patch_offered")" = fw.lst ] || fail "after --from: $(sed -n 2p <<<"$patch_offered")"
[ "$(tr ' ' '\n' <<<"$(sed -n 3p <<<"$patch_offered")" | sort | tr '\n' ' ')" = "fw.lst fw.shx new.bin " ] ||
  fail "after --file: $(sed -n 3p <<<"$patch_offered")"
for command in $commands; do
  grep -qw -- "$command" <<<"$(sed -n 1p <<<"$offered")" || fail "completion does not offer $command"
  grep -qw -- "$command" <<<"$(sed -n 2p <<<"$offered")" || fail "completion does not offer $command after help"
done
grep -qw -- --json <<<"$(tail -n 1 <<<"$offered")" || fail "completion does not offer info --json"
grep -qw -- --version <<<"$(tail -n 1 <<<"$offered")" || fail "completion does not offer --version after a command"
echo "install tree: OK"
