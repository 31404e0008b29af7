#!/usr/bin/env bash
# The window tests' emulator: on_display.sh PREFIX EXE [ARGS...] runs EXE under wine on
# the shared display, else a private one (none when Xvfb is missing: the window tests skip).
# VEXMORA_WINDOW_TESTS_PREFIX, where set, is the prefix instead of PREFIX: the same tests in
# another prefix's colours.
set -u
source "$(dirname "$0")/display.sh"
take_prefix "${VEXMORA_WINDOW_TESTS_PREFIX:-$1}"
shift
trap stop_display EXIT
unset DISPLAY
case " $* " in
  *" --gtest_list_tests "*) ;;  # listing the tests needs no display
  *) start_display || true ;;
esac
"$wine_run" "$@" 8>&-
