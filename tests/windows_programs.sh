#!/usr/bin/env bash
# What Windows shows of vexmora.exe and vexmora-cli.exe (the version resource, the icon,
# the manifest), what ui/vexmora.ico holds, and what the zip made for Windows users holds
# beside the programs.
# usage: windows_programs.sh WINDRES CPACK VERSION BUILD_DIR SOURCE_DIR
set -euo pipefail
windres=$1 cpack=$2 version=$3 build=$4 source=$5
failed=0
fail() { echo "FAIL $*"; failed=1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

IFS=. read -r major minor patch tweak <<<"$version"
numeric="$major, $minor, ${patch:-0}, ${tweak:-0}"

copyright=$(grep -m1 '^Copyright' "$source/LICENSE")
# The holder: "Copyright (c) 2026 the Vexmora developers" less its first three words.
company=$(sed 's/^Copyright ([cC]) [0-9, -]* //' <<<"$copyright")

# The icon group of windres' listing ($2) holds 16, 24, 32, 48 and 256 px layers of 32 bits,
# each a bitmap of its size at 32 bits, but the 256 px one a PNG of 8-bit RGBA.
check_icon() {  # what for the messages, windres' listing of its resources
  local what=$1 rc=$2 entries entry size bits id first sizes=''
  entries=$(sed -n '/RT_GROUP_ICON/,/^END/s/^ *"\([^"]*\)", *1, *\([0-9]*\), *[0-9a-fx]*L, *\([0-9]*\).*/\1 \2 \3/p' <<<"$rc")
  if [ -z "$entries" ]; then
    fail "$what: no icon"
    return
  fi
  while read -r entry bits id; do
    size=$(printf "$entry" | od -An -tu1 -N1 | tr -d ' ')
    [ "$size" -eq 0 ] && size=256
    sizes+=" $size"
    [ "$bits" -eq 32 ] || fail "$what: the $size px layer has $bits bits, not 32"
    # The layer's first eight words: a bitmap's header (40, width, twice the height,
    # 1 plane and 32 bits) or the PNG signature and its header (256 by 256, 8-bit RGBA).
    first=$(sed -n "/^$id 3 \/\* RT_ICON \*\//,/^END/{/^ *0x/{s/ //g;p;q}}" <<<"$rc")
    if [ "$size" -eq 256 ]; then
      [[ $first == 0x474e5089L,0xa1a0a0dL,0xd000000L,0x52444849L,0x10000L,0x10000L,0x608L,* ]] ||
        fail "$what: the 256 px layer is not a PNG of 256 by 256 in 8-bit RGBA: $first"
    else
      [[ $first == "0x28L,$(printf '0x%xL,0x%xL' "$size" $((2 * size))),0x200001L,"* ]] ||
        fail "$what: the $size px layer is not a 32-bit bitmap of its size: $first"
    fi
  done <<<"$entries"
  [ "$(tr ' ' '\n' <<<"$sizes" | sort -n | xargs)" = "16 24 32 48 256" ] ||
    fail "$what: icon layers of${sizes} px, not 16, 24, 32, 48 and 256"
}

check_program() {  # exe, file description
  local exe=$1 description=$2 name rc manifest id
  name=$(basename "$exe")
  if ! rc=$("$windres" -i "$exe" -O rc 2>&1); then
    fail "$name: windres cannot read its resources: $rc"
    return
  fi
  grep -qxF " FILEVERSION $numeric" <<<"$rc" || fail "$name: FILEVERSION is not $numeric"
  grep -qxF " PRODUCTVERSION $numeric" <<<"$rc" || fail "$name: PRODUCTVERSION is not $numeric"
  local pair
  for pair in "FileVersion=$version" "ProductVersion=$version" "ProductName=Vexmora" \
              "FileDescription=$description" "OriginalFilename=$name" "InternalName=${name%.exe}" \
              "CompanyName=$company" "LegalCopyright=$copyright"; do
    grep -qxF "      VALUE \"${pair%%=*}\", \"${pair#*=}\"" <<<"$rc" || fail "$name: ${pair%%=*} is not \"${pair#*=}\""
  done
  # The manifest as the text it was: windres quotes each line, doubling the quotes.
  manifest=$(sed -n '/^1 24 \/\* RT_MANIFEST \*\//,/^END/p' <<<"$rc" |
             sed -n 's/^ *"\(.*\)"$/\1/p' | sed 's/""/"/g; s/\\n$//')
  if [ -z "$manifest" ]; then
    fail "$name: no manifest"
    return
  fi
  grep -qF '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
    <<<"$manifest" || fail "$name: the manifest does not make it longPathAware"
  grep -qF 'level="asInvoker"' <<<"$manifest" || fail "$name: the manifest does not run it as its caller"
  # Windows 7, 8, 8.1, and 10 and 11.
  for id in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
            1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -qF "<supportedOS Id=\"{$id}\"/>" <<<"$manifest" || fail "$name: the manifest lacks supportedOS $id"
  done
  # The window is tested with the classic controls, and neither program sets a code page.
  if grep -qiF -e 'Microsoft.Windows.Common-Controls' -e '<activeCodePage' <<<"$manifest"; then
    fail "$name: the manifest asks for common controls 6 or a code page"
  fi
  check_icon "$name" "$rc"
}

# The icon file itself, as windres reads it into a program.
printf '1 ICON "%s"\n' "$source/ui/vexmora.ico" >"$scratch/icon.rc"
if icon_rc=$("$windres" -i "$scratch/icon.rc" -O rc 2>&1); then
  check_icon ui/vexmora.ico "$icon_rc"
else
  fail "windres cannot read ui/vexmora.ico: $icon_rc"
fi

check_program "$build/ui/vexmora.exe" "Vexmora"
check_program "$build/cli/vexmora-cli.exe" "Vexmora command line"

# The zip as `--target package` makes it, here into the scratch folder.
if ! (cd "$build" && "$cpack" -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  fail "cpack could not make the zip"
  exit 1
fi
zip=$scratch/vexmora-$version-windows-x64.zip
top=vexmora-$version-windows-x64
if ! command -v unzip >/dev/null; then
  echo "skipped: the zip's contents, unzip is not installed"
  exit "$failed"
fi
files=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
want=$(printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/examples/demo.shx" \
                     "$top/vexmora-cli.exe" "$top/vexmora.exe" | sort)
[ "$files" = "$want" ] || fail "the zip holds:"$'\n'"$files"$'\n'"not:"$'\n'"$want"

unzip -q -d "$scratch/unzipped" "$zip"
unzipped=$scratch/unzipped/$top
# Every line of the two texts ends in CR LF, and the last one too.
for text in README.txt LICENSE.txt; do
  [ -s "$unzipped/$text" ] || { fail "$text is empty or missing"; continue; }
  if grep -q $'[^\r]$\|^$' "$unzipped/$text" || [ "$(tail -c 2 "$unzipped/$text" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
    fail "$text has a line that does not end in CR LF"
  fi
done
cmp -s "$unzipped/README.txt" "$source/README.txt" || fail "README.txt is not the repository's"
tr -d '\r' <"$unzipped/LICENSE.txt" | cmp -s - "$source/LICENSE" || fail "LICENSE.txt is not the LICENSE"
cmp -s "$unzipped/examples/demo.shx" "$source/examples/demo.shx" || fail "examples/demo.shx is not the repository's"
# What the zip carries is what was built: the version resource survives the stripping.
check_program "$unzipped/vexmora.exe" "Vexmora"
check_program "$unzipped/vexmora-cli.exe" "Vexmora command line"

[ "$failed" -eq 0 ] && echo "both programs carry version $version, the icon and their manifest; the zip holds what it should"
exit "$failed"
