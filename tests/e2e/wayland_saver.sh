#!/usr/bin/env bash
# /s on a headless sway runs natively: one layer-shell overlay that covers a panel on the
# top layer and a full-screen window, the picture on all of it, the dancer moving along
# the bottom; the keyboard stays with the saver when a window opens meanwhile (that window
# gets no key); a key, a click, or a move of 3 pixels on both axes ends it, a move of 2,
# or of 3 along one axis only, does not. QUBA_DISPLAY_DRIVER=x11 keeps the saver on
# XWayland, where the panel stays above it; the settings dialog is on XWayland. Without
# the clip, the message is a line on standard error.
. "$(dirname "$0")/wayland_lib.sh"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_sway 1280x720
start_wl_window panel panel 00ff00
shot=$(wl_screenshot panel)
[ "$(pixel "$shot" 640 20)" = "srgb(0,255,0)" ] || fail "the panel is not on the screen: $(pixel "$shot" 640 20)"
start_wl_window full fullscreen 0000ff
FULL_PID=$WL_PID
grep -q focus "$T/full.log" || fail "the full-screen window never had the keyboard"
shot=$(wl_screenshot full)
[ "$(pixel "$shot" 640 360)" = "srgb(0,0,255)" ] || fail "the full-screen window is not on the screen"

# Returns once the saver's picture is over the panel and the full-screen window.
saver_up() {
  wait_cover 15
  local i
  for i in $(seq 50); do
    shot=$(wl_screenshot "$1")
    convert "$shot" -crop 1280x40+0+0 +repage "$T/top.png"
    convert "$shot" -crop 1280x300+0+300 +repage "$T/middle.png"
    [ "$(colours "$T/top.png")" -gt 100 ] && [ "$(colours "$T/middle.png")" -gt 100 ] && return 0
    sleep 0.1
  done
  fail "$1: the picture does not cover the panel and the window"
}

# A key ends it, and the window that had the keyboard before gets none of it.
start_quba /s
saver_up key
# The dancer walks: the band along the bottom edge changes between frames.
convert "$shot" -crop 1280x200+0+520 +repage "$T/band1.png"
convert "$shot" -crop 1280x480+0+50 +repage "$T/still1.png"
sleep 0.5
shot=$(wl_screenshot walk)
convert "$shot" -crop 1280x200+0+520 +repage "$T/band2.png"
convert "$shot" -crop 1280x480+0+50 +repage "$T/still2.png"
[ "$(compare -metric AE "$T/band1.png" "$T/band2.png" null: 2>&1 || true)" != 0 ] || fail "the dancer does not move"
# Above the dancer, nothing moves: the picture is committed once, the dancer's frames alone after.
[ "$(compare -metric AE "$T/still1.png" "$T/still2.png" null: 2>&1 || true)" = 0 ] || fail "the picture above the dancer changes"
keys_before=$(grep -c '^key' "$T/full.log" || true)
# A window opened while the saver runs takes no keyboard from it.
start_wl_window late window ff0000
sleep 0.3
saver_up after-window
seat key a
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "quba /s ended with $EXIT_STATUS"
! grep -q '^key' "$T/late.log" || fail "the window opened meanwhile got a key: $(cat "$T/late.log")"
[ "$(grep -c '^key' "$T/full.log" || true)" = "$keys_before" ] || fail "the window under the saver got the key"
kill "$WL_PID"

# A click ends it.
start_quba /s
saver_up click
seat click left
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "a click: quba ended with $EXIT_STATUS"

# Movement: where the pointer enters the saver is the reference; 2 pixels, or 3 along one
# axis only, never end it; 3 on both axes does.
start_quba /s
saver_up move
for step in "2 2" "-2 -2" "3 0" "0 2"; do
  seat move $step
  sleep 0.3
done
kill -0 "$QUBA_PID" 2>/dev/null || fail "a small movement ended the saver"
seat move 0 1
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "a movement: quba ended with $EXIT_STATUS"

# Through XWayland the top layer stays above the saver's window.
kill "$FULL_PID"
sleep 0.3
# Xwayland lets in sway's own user only; the case's root is let in as well.
runuser -u nobody -- env DISPLAY="$DISPLAY" xhost +si:localuser:root >/dev/null || fail "xhost on Xwayland"
QUBA_DISPLAY_DRIVER=x11 start_quba /s
for i in $(seq 100); do
  shot=$(wl_screenshot xwayland)
  convert "$shot" -crop 1280x300+0+300 +repage "$T/middle.png"
  [ "$(colours "$T/middle.png")" -gt 100 ] && break
  sleep 0.1
done
[ "$(colours "$T/middle.png")" -gt 100 ] || fail "QUBA_DISPLAY_DRIVER=x11: no picture on XWayland: $(tail -3 "$T/quba.out")"
[ "$(pixel "$shot" 640 20)" = "srgb(0,255,0)" ] || fail "QUBA_DISPLAY_DRIVER=x11: the panel is not above the XWayland saver"
kill "$QUBA_PID"
wait_exit "$QUBA_PID" 10
# The settings dialog needs framed windows: it is an X window on XWayland.
start_quba /c
wait_window "$QUBA_PID"
kill "$QUBA_PID"
wait_exit "$QUBA_PID" 10
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"

# Natively, a message box is a line on standard error: the clip missing is said there and
# the saver ends without covering anything.
rm "$QUBA_WINDIR/Quba.avi"
QUBA_MESSAGE_LOG= run_quba 20 /s
[ "$QUBA_STATUS" = 0 ] || fail "without the clip quba ended with $QUBA_STATUS"
grep -qx "Quba AVI Missing. Re-install" "$T/quba.out" || fail "the missing clip is not said: $(tail -3 "$T/quba.out")"
pass
