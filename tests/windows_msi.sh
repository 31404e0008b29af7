#!/usr/bin/env bash
# The installer as a Windows user meets it, in a wine prefix of its own where another program
# has .lst and nothing has .shx: this build's MSI installed and what it leaves where Windows
# looks, a flash file opened through its association and a list through "Open with", the other
# program's association kept, a newer MSI over it, and the uninstall leaving nothing of ours
# behind and the other program's association as it was.
# usage: windows_msi.sh CPACK VERSION BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when wixl, msibuild or Xvfb is missing.
set -uo pipefail
cpack=$1 version=$2 build=$3 source=$4
for tool in wixl msibuild Xvfb; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (tools/bootstrap --windows installs it)"; exit 77; }
done
source "$source/tests/ui/win32/display.sh"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
cleanup() {
  "$wineserver" -k </dev/null >/dev/null 2>&1
  stop_display
  if [ -n "${KEEP:-}" ]; then echo "kept: $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL $*"; failed=1; }
die() { echo "FAIL $*"; exit 1; }
# wine's helpers keep the streams of whoever starts them: every wine call gets its own.
w() { "$wine" "$@" </dev/null 2>/dev/null; }
query() { w reg query "$@" | tr -d '\r'; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# This build's MSI, as `--target package` makes it, and one of a higher version from the
# same files, and one of this version built again, their READMEs marked so an upgrade is seen
# to replace the files.
(cd "$build" && "$cpack" -G External -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; die "cpack could not make the MSI"; }
msi=$scratch/package/vexmora-$version-windows-x64.msi
[ -s "$msi" ] || die "no $msi"
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
cmake --install "$build" --prefix "$scratch/stage" >/dev/null || die "cmake --install failed"
make_msi() {  # version, what its README says last, MSI
  echo "$2" >>"$scratch/stage/README.txt"
  "$source/packaging/windows/make-msi" "$scratch/stage" "$1" "$source/ui/vexmora.ico" "$3" >"$scratch/make-msi.log" 2>&1 ||
    { cat "$scratch/make-msi.log"; die "make-msi could not make version $1"; }
}
make_msi "$version" "the rebuilt one" "$scratch/rebuilt.msi"
make_msi "$newer" "the newer one" "$scratch/newer.msi"

start_display || die "Xvfb would not start"
"$wineserver" -p </dev/null >/dev/null 2>&1
w wineboot --init >/dev/null || die "wineboot failed"

# Another program has .lst before Vexmora comes: its type opens a list by copying it to where
# the test can see that it ran.
c=$WINEPREFIX/drive_c
other_opened=$c/users/Public/opened-by-other.lst
other_open='"C:\windows\system32\cmd.exe" /c copy "%1" "C:\users\Public\opened-by-other.lst"'
w reg add 'HKCR\.lst' /ve /d Other.lst /f >/dev/null &&
  w reg add 'HKCR\Other.lst' /ve /d "Another program's list" /f >/dev/null &&
  w reg add 'HKCR\Other.lst\shell\open\command' /ve /d "$other_open" /f >/dev/null || die "reg add failed"
other_types() { query 'HKCR\.lst' /s; query 'HKCR\Other.lst' /s; }
other_before=$(other_types)

env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
path_before=$(query "$env_key" /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]* *//p')
[ -n "$path_before" ] || die "no system PATH in a fresh prefix"
home=$c/Program\ Files/Vexmora
menus=("$c/ProgramData/Microsoft/Windows/Start Menu/Programs" "$c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
uninstall_entries() {
  query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | grep -c '^ *DisplayName *REG_SZ *Vexmora$'
}
uninstall_entry() {  # the values of the entry named Vexmora
  query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    awk '/^HKEY/ { key = $0 } { lines[key] = lines[key] $0 "\n" } / DisplayName +REG_SZ +Vexmora$/ { mine = key }
         END { printf "%s", lines[mine] }'
}
value_of() {  # key [value]: the data of a value, the default one without a name
  if [ $# -eq 2 ]; then query "$1" /v "$2"; else query "$1" /ve; fi | sed -n 's/^ *[^ ]* *REG_[A-Z_]* *//p' | head -1
}
defaults() {  # what .shx and .lst open in, and where
  for extension in .shx .lst; do
    [ "$(value_of "HKCR\\$extension")" = "${owner[$extension]}" ] || fail "$1: $extension opens as '$(value_of "HKCR\\$extension")'"
  done
  [ "$(value_of 'HKCR\Other.lst\shell\open\command')" = "$other_open" ] || fail "$1: the other program's command is changed"
}
declare -A owner=([.shx]=Vexmora.FlashFile [.lst]=Other.lst)

w msiexec /i "$(winpath "$msi")" /qn || die "msiexec /i failed"

# Files: this build's.
for file in vexmora.exe vexmora-cli.exe; do
  [ -s "$home/$file" ] || fail "Program Files\\Vexmora\\$file is missing"
done
cmp -s "$home/LICENSE.txt" "$build/LICENSE.txt" || fail "LICENSE.txt is not the licence"
cmp -s "$home/README.txt" "$source/README.txt" || fail "README.txt is not the README for Windows"
cmp -s "$home/examples/demo.shx" "$source/examples/demo.shx" || fail "examples\\demo.shx is not the demo"
[ "$(uninstall_entries)" = 1 ] || fail "not exactly one uninstall entry: $(uninstall_entries)"

# The uninstall entry: name, version, publisher, where it is, and its icon.
entry=$(uninstall_entry)
for line in "DisplayVersion REG_SZ $version" "Publisher REG_SZ the Vexmora developers" \
            'InstallLocation REG_SZ C:\Program Files\Vexmora\'; do
  read -r name type data <<<"$line"
  grep -qE "^ +$name +$type +$(sed 's/[.\\]/\\&/g' <<<"$data")\$" <<<"$entry" || fail "the uninstall entry lacks $name $data"
done
product_icon=$(query 'HKLM\Software\Classes\Installer\Products' /s /v ProductIcon | sed -n 's/^ *ProductIcon *REG_SZ *//p')
case "$product_icon" in
  'C:\windows\Installer\{'*'}\vexmora.ico') ;;
  *) fail "the product's icon is '$product_icon'" ;;
esac
icon_file=$c/windows/Installer/$(sed 's/^C:\\windows\\Installer\\//; s/\\/\//g' <<<"$product_icon")
cmp -s "$icon_file" "$source/ui/vexmora.ico" || fail "the product's icon file is not the program's icon"

# The Start-menu shortcut: wine puts a per-machine one in the user's menu, Windows in the common one.
shortcut=
for menu in "${menus[@]}"; do [ -f "$menu/Vexmora.lnk" ] && shortcut=$menu/Vexmora.lnk; done
if [ -z "$shortcut" ]; then
  fail "no Vexmora.lnk in the Start menu"
else
  strings -a "$shortcut" | grep -qxF 'C:\Program Files\Vexmora\vexmora.exe' || fail "the shortcut does not start vexmora.exe"
  strings -a -el "$shortcut" | grep -qF "$product_icon" || fail "the shortcut lacks the program's icon"
fi

# Vexmora's types, with the icon and "Open with" for both kinds; the default only of .shx,
# which no other program had.
open='"C:\Program Files\Vexmora\vexmora.exe" "%1"'
icon='"C:\Program Files\Vexmora\vexmora.exe",0'
defaults "after the install"
for pair in .shx=Vexmora.FlashFile .lst=Vexmora.List; do
  extension=${pair%=*} progid=${pair#*=}
  query "HKCR\\$extension\\OpenWithProgids" /v "$progid" >/dev/null || fail "$extension does not offer $progid in Open with"
  [ "$(value_of "HKCR\\$progid\\shell\\open\\command")" = "$open" ] || fail "$progid does not open in the window"
  [ "$(value_of "HKCR\\$progid\\DefaultIcon")" = "$icon" ] || fail "$progid lacks the program's icon"
  query 'HKCR\Applications\vexmora.exe\SupportedTypes' /v "$extension" >/dev/null || fail "Open with does not list the window for $extension"
done
[ "$(value_of 'HKCR\Applications\vexmora.exe\shell\open\command')" = "$open" ] || fail "Open with would not start the window"

# vexmora-cli on the system PATH, once, after what was there.
path_after=$(query "$env_key" /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]* *//p')
[ "$path_after" = "$path_before;C:\\Program Files\\Vexmora\\" ] || fail "the system PATH is '$path_after'"
said=$(w cmd /c vexmora-cli --version | tr -d '\r')
[ "$said" = "Vexmora $version" ] || fail "'cmd /c vexmora-cli --version' says '$said'"

# A flash file opened from the desktop runs the split in the window; its list opens in the other
# program, and opened with Vexmora's type ("Open with") runs the assemble in the window.
mkdir -p "$scratch/files"
cp "$source/examples/demo.shx" "$scratch/files/"
parts=$scratch/files/Extracted\ Bin
wait_for() { for _ in $(seq 300); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
w start "$(winpath "$scratch/files/demo.shx")"
if wait_for "$parts/demo.lst"; then
  for part in demo0.bin demo1.bin demo2.bin demo3.bin; do [ -s "$parts/$part" ] || fail "the split wrote no $part"; done
  w start "$(winpath "$parts/demo.lst")"
  wait_for "$other_opened" && sleep 0.5
  cmp -s "$other_opened" "$parts/demo.lst" || fail "opening demo.lst did not run the other program's command"
  w start /ProgIDOpen Vexmora.List "$(winpath "$parts/demo.lst")"
  wait_for "$parts/demo.shx" && sleep 0.5
  cmp -s "$parts/demo.shx" "$source/examples/demo.shx" || fail "opening demo.lst as Vexmora's list did not assemble the demo again"
else
  fail "opening demo.shx wrote no list within 30 s"
fi
# The windows wait on their "Completed!" boxes: they end with the server.
"$wineserver" -k </dev/null >/dev/null 2>&1
"$wineserver" -p </dev/null >/dev/null 2>&1
w wineboot >/dev/null

# wine's Windows Installer leaves the separator of a PATH entry it takes out: entries are compared.
path_entries() { query "$env_key" /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]* *//p' | tr ';' '\n' | grep -v '^$'; }
entries_before=$(tr ';' '\n' <<<"$path_before" | grep -v '^$')

# A rebuilt MSI of this version, then a newer one, replace the installed one in place; this one
# cannot then go over the newer.
w msiexec /i "$(winpath "$scratch/rebuilt.msi")" /qn || fail "msiexec /i of a rebuilt $version failed"
grep -q "the rebuilt one" "$home/README.txt" || fail "the rebuilt MSI left the README as it was"
[ "$(uninstall_entries)" = 1 ] || fail "not exactly one uninstall entry after the rebuilt MSI: $(uninstall_entries)"
defaults "after the rebuilt MSI"
w msiexec /i "$(winpath "$scratch/newer.msi")" /qn || fail "msiexec /i of version $newer over $version failed"
grep -q "the newer one" "$home/README.txt" || fail "the upgrade left the older README.txt"
[ "$(uninstall_entries)" = 1 ] || fail "not exactly one uninstall entry after the upgrade: $(uninstall_entries)"
uninstall_entry | grep -qE "^ +DisplayVersion +REG_SZ +$newer\$" || fail "the uninstall entry does not say version $newer"
defaults "after the upgrade"
for pair in .shx=Vexmora.FlashFile .lst=Vexmora.List; do
  query "HKCR\\${pair%=*}\\OpenWithProgids" /v "${pair#*=}" >/dev/null || fail "after the upgrade ${pair%=*} does not offer ${pair#*=}"
done
[ "$(path_entries)" = "$entries_before"$'\n''C:\Program Files\Vexmora\' ] || fail "after the upgrade the system PATH is $(path_entries | paste -sd ';')"
w msiexec /i "$(winpath "$msi")" /qn && fail "version $version went over $newer"
grep -q "the newer one" "$home/README.txt" || fail "the refused downgrade changed the files"

# Uninstalled: no file, key, shortcut or PATH entry of ours is left, and .lst is the other
# program's as before.
w msiexec /x "$(winpath "$scratch/newer.msi")" /qn || fail "msiexec /x failed"
[ -e "$home" ] && fail "Program Files\\Vexmora is still there: $(ls -R "$home")"
for menu in "${menus[@]}"; do [ -e "$menu/Vexmora.lnk" ] && fail "the shortcut is still in $menu"; done
[ "$(other_types)" = "$other_before" ] || fail "the other program's .lst was"$'\n'"$other_before"$'\n'"and is"$'\n'"$(other_types)"
for key in 'HKCR\.shx' 'HKCR\Vexmora.FlashFile' 'HKCR\Vexmora.List' 'HKCR\Applications\vexmora.exe' \
           'HKLM\Software\Vexmora'; do
  query "$key" >/dev/null && fail "$key is still there"
done
[ "$(uninstall_entries)" = 0 ] || fail "the uninstall entry is still there"
query 'HKLM\Software\Classes\Installer\Products' /s | grep -q 'ProductName *REG_SZ *Vexmora$' && fail "Windows Installer still lists the product"
[ -e "$icon_file" ] && fail "the product's icon is still in C:\\windows\\Installer"
[ "$(path_entries)" = "$entries_before" ] || fail "after the uninstall the system PATH is $(path_entries | paste -sd ';')"

# And nothing else: the registry as the stopped server saved it, and the files.
"$wineserver" -k </dev/null >/dev/null 2>&1
"$wineserver" -w </dev/null >/dev/null 2>&1
left=$(grep -i -n vexmora "$WINEPREFIX"/*.reg; find "$c" -iname '*vexmora*')
[ -z "$left" ] || fail "the uninstall left:"$'\n'"$left"

[ "$failed" -eq 0 ] && echo "version $version installed beside another program's .lst, a flash file opened from its association and a list with Open with, $newer over it, all of it uninstalled and the other's .lst as it was"
exit "$failed"
