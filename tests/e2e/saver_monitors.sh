#!/usr/bin/env bash
# With the screen split into two monitors, /s puts the saver's window on the primary one
# and covers the other with a black window; a key ends the saver even with the pointer
# over the cover, and no window of ours is left. Both windows carry the program's window
# class.
. "$(dirname "$0")/lib.sh"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_display 1280x480x24
xsetroot -solid red  # so black over a monitor is the cover, not the bare root
children() { xwininfo -root -children | grep -c '^ *0x' || true; }
# Each layout: the monitor names as xrandr takes them (a leading * marks the primary; the
# screen's output goes to the second, so the display lists no whole-screen monitor), the
# primary's left edge and the other's.
for layout in "L *R 640 0" "L R 0 640"; do
  read -r first second primary_x other_x <<<"$layout"
  for m in $(xrandr --listmonitors | awk 'NR > 1 {print $2}' | tr -d '+*'); do
    [ "$m" = screen ] || xrandr --delmonitor "$m"
  done
  xrandr --setmonitor "$first" 640/169x480/127+0+0 none >/dev/null
  xrandr --setmonitor "$second" 640/169x480/127+640+0 screen >/dev/null
  [ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || fail "xrandr did not split the screen: $(xrandr --listmonitors)"
  before=$(children)
  xdotool mousemove $((other_x + 300)) 200  # over the other monitor
  start_quba /s
  wait_window "$QUBA_PID"
  window_geometry "$WIN"
  [ "$X,$Y,$WIDTH,$HEIGHT" = "$primary_x,0,640,480" ] || fail "$layout: saver window at $X,$Y size ${WIDTH}x$HEIGHT"
  sleep 1
  check_identity "$WIN" class-only  # no window manager shows an icon for it
  covers=0
  for w in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    info=$(xwininfo -id "$w")
    if grep -q "Absolute upper-left X:  $other_x\$" <<<"$info" && grep -q 'IsViewable' <<<"$info"; then
      check_identity "$w" class-only
      covers=$((covers + 1))
    fi
  done
  [ "$covers" = 1 ] || fail "$layout: $covers windows over the other monitor"
  shot=$(screenshot "monitors_$primary_x")
  convert "$shot" -crop "640x480+$other_x+0" +repage "$T/other.png"
  convert "$shot" -crop "640x480+$primary_x+0" +repage "$T/primary.png"
  [ "$(colours "$T/other.png")" = 1 ] || fail "$layout: the other monitor is not one colour"
  case "$(pixel "$T/other.png" 10 10)" in
    "srgb(0,0,0)" | "gray(0)" | black) ;;
    *) fail "$layout: the other monitor shows $(pixel "$T/other.png" 10 10), not black" ;;
  esac
  [ "$(colours "$T/primary.png")" -gt 100 ] || fail "$layout: the primary monitor shows no picture"
  xdotool key space
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "$layout: quba ended with $EXIT_STATUS"
  [ "$(children)" = "$before" ] || fail "$layout: windows left after the saver ended"
done
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
