#!/usr/bin/env bash
# No parameter, /c, /C:1234 and -c open the configuration dialog, with the program's
# window class and icon.
. "$(dirname "$0")/lib.sh"
start_display
for args in "" "/c" "/C:1234" "-c"; do
  start_quba $args
  wait_window "$QUBA_PID"
  # The dialog, not the player's bar inside it (a window of the same process).
  for i in $(seq 50); do
    WIN=$(xdotool search --onlyvisible --pid "$QUBA_PID" --name . 2>/dev/null | head -1 || true)
    [ -n "$WIN" ] && break
    sleep 0.1
  done
  name=$(window_name "$WIN")
  [[ "$name" == *"Quba Configuration"* ]] || fail "quba $args: window titled '$name'"
  check_identity "$WIN"
  window_geometry "$WIN"
  [ "$WIDTH" = 341 ] && [ "$HEIGHT" = 262 ] || fail "quba $args: dialog is ${WIDTH}x$HEIGHT"
  shot=$(screenshot "config${args//\//_}")
  [ "$(colours "$shot")" -gt 2 ] || fail "quba $args: nothing drawn"
  # Cancel closes it and ends the program.
  xdotool mousemove --window "$WIN" 150 244 click 1
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "quba $args ended with $EXIT_STATUS"
done
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
