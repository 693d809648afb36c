#!/usr/bin/env bash
# The display driver is chosen at run time: QUBA_DISPLAY_DRIVER forces one by name, and a
# name that is no driver's is refused with the names there are, before any window shows.
. "$(dirname "$0")/lib.sh"
start_display
for args in "/c" "/s"; do
  QUBA_DISPLAY_DRIVER=nosuch run_quba 10 $args
  [ "$QUBA_STATUS" = 1 ] || fail "quba $args with an unknown driver ended with $QUBA_STATUS"
  grep -q "QUBA_DISPLAY_DRIVER=nosuch names no display driver (there are: wayland, x11)" "$T/quba.out" ||
    fail "no reason given: $(cat "$T/quba.out")"
done
# Forced by its name, the X11 driver shows the dialog.
QUBA_DISPLAY_DRIVER=x11 start_quba /c
wait_window "$QUBA_PID"
pass
