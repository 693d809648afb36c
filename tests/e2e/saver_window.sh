#!/usr/bin/env bash
# /s, S and /X run the saver: one borderless override-redirect window over the whole
# screen, the picture over all of it, a desktop's panel (its work area) notwithstanding.
# A key press ends it (no password is set); a mouse movement does once it has moved at
# least 3 pixels on both axes from where it was first seen.
. "$(dirname "$0")/lib.sh"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_display 640x480x24
# As a desktop with a 40-pixel panel at the bottom tells it.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 640, 440"
for args in "/s" "S" "/X"; do
  xdotool mousemove 100 100  # where the saver first sees the pointer
  start_quba $args
  wait_window "$QUBA_PID"
  window_geometry "$WIN"
  [ "$X,$Y,$WIDTH,$HEIGHT" = "0,0,640,480" ] || fail "quba $args: window at $X,$Y size ${WIDTH}x$HEIGHT"
  [ "$OVERRIDE" = yes ] || fail "quba $args: the window is managed (override-redirect $OVERRIDE)"
  for _ in $(seq 50); do
    shot=$(screenshot "saver${args//\//_}")
    convert "$shot" -crop 640x40+0+440 +repage "$T/panel.png"
    [ "$(colours "$T/panel.png")" -gt 100 ] && break
    sleep 0.1
  done
  [ "$(colours "$T/panel.png")" -gt 100 ] || fail "quba $args: no picture where the panel is"
  if [ "$args" = "/X" ]; then
    xdotool mousemove 101 101; sleep 0.3
    xdotool mousemove 300 102; sleep 0.5   # far along one axis only
    kill -0 "$QUBA_PID" 2>/dev/null || fail "a movement along one axis ended the saver"
    xdotool mousemove 303 105
  else
    xdotool key space
  fi
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "quba $args ended with $EXIT_STATUS"
done
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
