#!/usr/bin/env bash
# Two outputs on the headless sway, the first at scale 2: the saver's picture on all of the
# first output's pixels, the second covered black, and a third that comes meanwhile as
# well; a key ends it.
. "$(dirname "$0")/wayland_lib.sh"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_sway 800x600
swaymsg output HEADLESS-1 scale 2 >/dev/null || fail "swaymsg output HEADLESS-1 scale 2"
swaymsg create_output >/dev/null || fail "swaymsg create_output"
swaymsg output HEADLESS-2 mode 640x480 position 400 0 >/dev/null || fail "swaymsg output HEADLESS-2"
start_wl_window panel panel 00ff00
# Uncovered, an output shows the compositor's own background, which is not black.
[ "$(pixel "$(wl_screenshot bare HEADLESS-2)" 320 240)" != "srgb(0,0,0)" ] || fail "the bare output is black already"
start_quba /s
wait_cover 15 HEADLESS-1
for i in $(seq 50); do
  second=$(wl_screenshot second HEADLESS-2)
  [ "$(colours "$second")" = 1 ] && [ "$(pixel "$second" 320 240)" = "srgb(0,0,0)" ] && break
  sleep 0.1
done
[ "$(identify -format '%wx%h' "$second")" = 640x480 ] || fail "the second output's shot is $(identify -format '%wx%h' "$second")"
[ "$(colours "$second")" = 1 ] && [ "$(pixel "$second" 320 240)" = "srgb(0,0,0)" ] ||
  fail "the second output is not black: $(colours "$second") colours"
first=$(wl_screenshot first HEADLESS-1)
[ "$(identify -format '%wx%h' "$first")" = 800x600 ] || fail "the first output's shot is $(identify -format '%wx%h' "$first")"
# The picture stretched to the first output's pixels: its corner is the picture's, not
# black, and the picture is drawn at the output's own resolution (no doubled pixels).
[ "$(pixel "$first" 799 599)" != "srgb(0,0,0)" ] || fail "the picture does not reach the first output's corner"
convert "$first" -crop 800x400+0+0 +repage -sample 50% -sample 200% "$T/doubled.png"
convert "$first" -crop 800x400+0+0 +repage "$T/top.png"
[ "$(compare -metric AE "$T/top.png" "$T/doubled.png" null: 2>&1 || true)" -gt 1000 ] ||
  fail "the first output shows the picture at half its resolution"
# An output that comes while the saver runs is covered black as well.
swaymsg create_output >/dev/null || fail "swaymsg create_output (a third)"
for i in $(seq 50); do
  third=$(wl_screenshot third HEADLESS-3)
  [ "$(colours "$third")" = 1 ] && [ "$(pixel "$third" 10 10)" = "srgb(0,0,0)" ] && break
  sleep 0.1
done
[ "$(colours "$third")" = 1 ] && [ "$(pixel "$third" 10 10)" = "srgb(0,0,0)" ] ||
  fail "the output that came later is not covered: $(pixel "$third" 10 10)"
seat key Escape
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "quba ended with $EXIT_STATUS"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"
pass
