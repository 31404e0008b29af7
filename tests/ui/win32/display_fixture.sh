#!/usr/bin/env bash
# The window tests' shared screen under ctest: display_fixture.sh up|down PREFIX [COLOURS SEED]
# up: an Xvfb display and the prefix's wine server on it, left running for the window tests
# (written to PREFIX.display); down: both stopped. Without Xvfb, up does nothing and the
# window tests skip as before. With COLOURS (a .reg file) the prefix is the classic one
# (a copy of SEED where that is ready) with those colours set over the classic ones.
set -u
source "$(dirname "$0")/display.sh"
what=$1 prefix=$2 colours=${3:-} seed=${4:-}
state=$prefix.display

# A copy takes 3 s where a new prefix takes 15; under the lock tools/wine-run makes it under.
copy_seed() {
  [ -n "$seed" ] && [ -f "$seed/.vexmora-ready" ] && [ ! -f "$prefix/.vexmora-ready" ] || return 0
  (
    flock 9
    [ -f "$prefix/.vexmora-ready" ] && exit 0
    rm -rf "$prefix" "$prefix.copy"
    cp -a "$seed" "$prefix.copy" && mv "$prefix.copy" "$prefix"
  ) 9>"$prefix.lock" 8>&-
}

stop_shared() {
  local display pid
  if read -r display pid 2>/dev/null <"$state"; then
    WINEPREFIX=$prefix "$wineserver" -k </dev/null >/dev/null 2>&1 8>&- || true
    kill "$pid" 2>/dev/null
  fi
  rm -f "$state"
}

take_prefix "$prefix"
shared=
stop_shared
case $what in
  up)
    command -v Xvfb >/dev/null || { echo "no Xvfb: the window tests will skip"; exit 0; }
    # Made once, with the look its tests expect (tools/wine-run), on no display.
    [ -n "$colours" ] && copy_seed
    (unset DISPLAY; "$wine_run" cmd /c exit </dev/null >/dev/null 2>&1 8>&-)
    # Read when the prefix's desktop next starts, which the server's end below makes sure of.
    if [ -n "$colours" ]; then
      (unset DISPLAY; "$wine_run" regedit /S "Z:${colours//\//\\}" </dev/null >/dev/null 2>&1 8>&-) ||
        { echo "the colours of $colours could not be set"; exit 1; }
    fi
    WINEPREFIX=$prefix "$wineserver" -k </dev/null >/dev/null 2>&1 8>&- || true
    # Outlives this script: its streams are not ctest's.
    start_display || { echo "Xvfb would not start: the window tests will skip"; exit 0; }
    WINEPREFIX=$prefix "$wineserver" -p </dev/null >/dev/null 2>&1 8>&-
    "$wine_run" wineboot </dev/null >/dev/null 2>&1 8>&-
    echo "$DISPLAY $xvfb_pid" >"$state"
    echo "display $DISPLAY and the wine server of $prefix are up"
    ;;
  down) echo "the shared display is down" ;;
  *) echo "usage: display_fixture.sh up|down PREFIX" >&2; exit 2 ;;
esac
