#!/usr/bin/env bash
# Without the dancer clip the saver says so and ends; the pointer was never hidden. Inside
# another program's window (a screen-saver daemon's) it says so on its standard error,
# shows no box of its own, and ends with status 1; the window is left to its owner.
. "$(dirname "$0")/lib.sh"
: "${QUBA_PREVIEW_WINDOW:?QUBA_PREVIEW_WINDOW names the preview_window helper}"
start_display
start_quba /s
wait_exit "$QUBA_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "ended with $EXIT_STATUS"
grep -qx "Quba AVI Missing. Re-install" "$QUBA_MESSAGE_LOG" || fail "no message: $(cat "$QUBA_MESSAGE_LOG" 2>/dev/null)"

# Shown for real, the box is the first window a window manager shows: it carries the
# program's window class and icon. Its OK ends the saver.
log=$QUBA_MESSAGE_LOG
unset QUBA_MESSAGE_LOG
start_quba /s
wait_top_windows "$QUBA_PID" 1
check_identity "$(top_windows "$QUBA_PID" | head -1)"
xdotool key Return
wait_exit "$QUBA_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "ended with $EXIT_STATUS after the box"
export QUBA_MESSAGE_LOG=$log

rm -f "$QUBA_MESSAGE_LOG"
host=$("$QUBA_PREVIEW_WINDOW" create 400x300)
for args in "--window-id $host" "--root"; do
  : >"$T/quba.out"
  XSCREENSAVER_WINDOW=$host start_quba $args
  wait_exit "$QUBA_PID" 15
  [ "$EXIT_STATUS" = 1 ] || fail "quba $args ended with $EXIT_STATUS"
  grep -qx "quba: Quba AVI Missing. Re-install" "$T/quba.out" || fail "quba $args said: $(cat "$T/quba.out")"
  [ ! -e "$QUBA_MESSAGE_LOG" ] || fail "quba $args showed a box: $(cat "$QUBA_MESSAGE_LOG")"
  xwininfo -id "$host" >/dev/null 2>&1 || fail "the lent window went with quba $args"
done
pass
