# Sourced by the window tests' scripts: an Xvfb display and a wine prefix bound to it.
# wine ties a prefix's desktop to the display its server started on, so these runs have a
# prefix of their own and take turns on it. Under ctest one display and one server serve
# every window test (display_fixture.sh starts them and says where in PREFIX.display);
# a test run on its own starts and stops a private pair.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
wine_run=$root/tools/wine-run
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo false)
xvfb_pid=
shared=

# take_prefix PREFIX: waits for the prefix; then takes the shared display when one is up,
# or stops a server another display left behind.
take_prefix() {
  export VEXMORA_WINEPREFIX=$1
  mkdir -p "$(dirname "$1")"
  exec 8>"$1.display.lock"
  flock 8
  local display pid
  if read -r display pid 2>/dev/null <"$1.display" && kill -0 "$pid" 2>/dev/null &&
     [ -S "/tmp/.X11-unix/X${display#:}" ]; then
    shared=$display
    return 0
  fi
  WINEPREFIX=$1 "$wineserver" -k </dev/null >/dev/null 2>&1 8>&- || true
}

# start_display: DISPLAY set to the shared display or a fresh Xvfb, or false when none starts.
start_display() {
  [ -n "$shared" ] && { export DISPLAY=$shared; return 0; }
  command -v Xvfb >/dev/null || return 1
  local n
  for n in $(seq 71 120); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 8>&- &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -S "/tmp/.X11-unix/X$n" ] && { export DISPLAY=:$n; return 0; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=
  done
  return 1
}

# stop_display: the prefix's server and helpers, then the display; the shared pair stays up.
stop_display() {
  [ -n "$shared" ] && return 0
  [ -n "${VEXMORA_WINEPREFIX:-}" ] && WINEPREFIX=$VEXMORA_WINEPREFIX "$wineserver" -k </dev/null >/dev/null 2>&1 8>&-
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  xvfb_pid=
}
