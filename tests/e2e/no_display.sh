#!/usr/bin/env bash
# Without a display the dialog and the saver cannot be shown: quba says so and ends with
# a failure status, and leaves no lock behind.
. "$(dirname "$0")/lib.sh"
unset DISPLAY
for args in "/c" "/s"; do
  run_quba 10 $args
  [ "$QUBA_STATUS" = 1 ] || fail "quba $args without a display ended with $QUBA_STATUS"
  grep -q "cannot open display" "$T/quba.out" || fail "no reason given: $(cat "$T/quba.out")"
done
# The lock went with the program: a copy on a display starts.
start_display
start_quba /c
wait_window "$QUBA_PID"
pass
