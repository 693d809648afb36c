#!/usr/bin/env bash
# The dialog driven by keys alone, as a Windows user drives it, each row on a first run:
# the keys pressed, then what OK stored once the dialog ended ("-": nothing, the dialog
# was cancelled). The tab order is OK, Cancel, Select Sound File, the slider, Play Audio
# CD, Random Play CD (disabled here, so skipped), Mute, Test, Stop, Default Song, and
# round again; Shift+Tab walks it backwards. Space presses the control with the focus,
# Enter the push button with the focus or else OK, Escape Cancel.
. "$(dirname "$0")/lib.sh"
start_display 640x480x24

tabs() { printf 'Tab %.0s' $(seq "$1"); }
back=$(printf 'shift+Tab %.0s' 1 2 3 4)
cd_ticked=$(stored '" "' 0 1 0 0)
muted=$(stored '" "' 255 0 0 1)  # the default song's MIDI device silenced
cases=(
  "Tab space|-"                             # Space on Cancel
  "Tab Return|-"                            # Enter on a push button presses it
  "$(tabs 4) space Return|$cd_ticked"       # Enter on a check box presses OK
  "$(tabs 5) space Return|$muted"           # past the disabled box to Mute
  "$back space Return|$muted"               # from OK back over Default Song, Stop, Test
  "$(tabs 13) space Return|$cd_ticked"      # once round and on to Play Audio CD
  "$(tabs 4) space Escape|-"                # Escape from a check box cancels
  "$(tabs 3) Return|$(stored '" "' 0 0 0 0)"  # Enter on the slider presses OK
)
for row in "${cases[@]}"; do
  keys=${row%%|*} want=${row#*|}
  rm -rf "$XDG_CONFIG_HOME/quba" "$XDG_STATE_HOME"
  open_dialog
  # shellcheck disable=SC2086  # one word per key
  key $keys
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "$keys: ended with $EXIT_STATUS"
  if [ "$want" = - ]; then
    [ ! -e "$HIVE" ] || fail "$keys: stored $(cat "$HIVE")"
  else
    [ "$(cat "$HIVE" 2>/dev/null)" = "$want" ] || fail "$keys: stored '$(cat "$HIVE" 2>/dev/null)'"
  fi
done
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"
pass
