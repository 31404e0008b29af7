#!/usr/bin/env bash
# The program on a virtual screen: its place, painted pixels, a title that stands out from
# the caption stripes, classic controls, and "Close" ending it with exit code 0.
# window_on_screen.sh VEXMORA_EXE WINEPREFIX [FACE]: FACE is the prefix's button face as
# R,G,B (the classic 212,208,200 unless given).
# Exit 77 (skipped) when Xvfb, xdotool or ImageMagick's import is missing.
set -u
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (Debian: xvfb, xdotool, imagemagick)"; exit 77; }
done
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)
source "$(dirname "$0")/display.sh"
take_prefix "$2"
face=${3:-212,208,200}

work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  cp "$work/shot.png" "${TMPDIR:-/tmp}/vexmora-window-on-screen.png" 2>/dev/null &&
    echo "screenshot kept: ${TMPDIR:-/tmp}/vexmora-window-on-screen.png"
  echo "FAIL: $*"
  exit 1
}

start_display || { echo "skipped: Xvfb would not start"; exit 77; }
"$wine_run" "$1" </dev/null >"$work/out" 2>&1 8>&- &
program_pid=$!

window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Vexmora$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window showed: $(cat "$work/out")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window named Vexmora within 30 s"
sleep 1
import -window root -depth 8 "png:$work/shot.png" || fail "no screenshot"

geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry" | grep -q "Position: 261,151 " || fail "window not at 261,151: $geometry"
echo "$geometry" | grep -q "Geometry: 499x361" || fail "window not 499x361: $geometry"

# client x y, expected colour: frame corners and edges, a stripe pair, the fill, strip rows,
# and the classic face of the Close button and of the empty bar.
checks=(
  "0 0 36,62,79" "498 0 0,0,0" "0 360 0,0,0" "1 1 45,77,98" "497 1 22,39,50"
  "6 6 45,77,98" "6 7 22,39,50" "494 6 32,55,70" "200 200 32,55,70"
  "376 40 32,55,70" "496 55 30,52,66" "380 135 22,38,49" "380 359 0,0,0" "498 200 0,0,0"
  "404 316 $face" "340 332 $face"
)
format=
for check in "${checks[@]}"; do
  read -r x y _ <<<"$check"
  format+="%[pixel:p{$((x + 261)),$((y + 151))}] "
done
read -r -a seen <<<"$("$convert" "$work/shot.png" -format "$format" info:)"
i=0
for check in "${checks[@]}"; do
  read -r x y colour <<<"$check"
  [ "${seen[$i]}" = "srgb($colour)" ] || fail "client pixel ($x, $y) is ${seen[$i]}, expected srgb($colour)"
  i=$((i + 1))
done

# The title's letters: pixels of the caption bar's left part with WCAG contrast of 3:1 or more
# against each stripe colour, (45, 77, 98) and (22, 39, 50). Stripes alone have none.
readable=$("$convert" "$work/shot.png" -crop 194x18+267+157 +repage -depth 8 -format %c histogram:info: |
  awk '
    function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : exp(2.4 * log((c + 0.055) / 1.055)) }
    function lum(r, g, b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) }
    function ratio(a, b) { return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05) }
    BEGIN { light = lum(45, 77, 98); dark = lum(22, 39, 50) }
    # "   COUNT: (R,G,B) #HEX NAME"
    { gsub(/ /, ""); split($0, f, /[(),:]+/); l = lum(f[2], f[3], f[4]) }
    ratio(l, light) >= 3 && ratio(l, dark) >= 3 { n += f[1] }
    END { print n + 0 }')
[ "$readable" -gt 20 ] || fail "the title has $readable pixels that stand out 3:1 from both caption stripes"

# "Close", in the middle of the button.
xdotool mousemove 698 475 click 1
for _ in $(seq 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "still running 10 s after Close"
wait "$program_pid"
code=$?
program_pid=
[ "$code" -eq 0 ] || fail "exit code $code after Close"
echo "window on screen as laid out; Close ended the program with 0"
