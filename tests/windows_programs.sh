#!/usr/bin/env bash
# What Windows shows of vexmora.exe and vexmora-cli.exe (the version resource, the
# manifest), and what the zip made for Windows users holds beside them.
# usage: windows_programs.sh WINDRES CPACK VERSION BUILD_DIR SOURCE_DIR
set -euo pipefail
windres=$1 cpack=$2 version=$3 build=$4 source=$5
failed=0
fail() { echo "FAIL $*"; failed=1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

IFS=. read -r major minor patch tweak <<<"$version"
numeric="$major, $minor, ${patch:-0}, ${tweak:-0}"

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
              "FileDescription=$description" "OriginalFilename=$name" \
              "LegalCopyright=$(grep -m1 '^Copyright' "$source/LICENSE")"; do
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
}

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

[ "$failed" -eq 0 ] && echo "both programs carry version $version and their manifest; the zip holds what it should"
exit "$failed"
