#!/usr/bin/env bash
# The volume slider as a Windows user moves it, each row from a stored volume of 158 on
# the wave-out device (a WAV file chosen): what is done, then the volume OK stores (Enter,
# with the focus on the slider). A press in the track beside the thumb moves it one page
# (17) toward the press; Page Down and Page Up a page, Home and End to the ends (0, the
# loudest, at the top; 255 at the bottom), the arrows one step.
. "$(dirname "$0")/lib.sh"
start_display 640x480x24
: >"$T/tone.wav"  # a file of the WAV kind: the slider is the wave-out device's
MIXER="$XDG_STATE_HOME/quba/mixer"

# The slider is at 304, 40, 25 x 137; at 158 its thumb covers about y 115 to 130.
to_slider=$(printf 'Tab %.0s' 1 2 3)
cases=(
  "click 316 170|175"             # below the thumb: a page down
  "click 316 50|141"              # above it: a page up
  "click 316 170; click 316 170|192"  # the thumb is still above the pointer: two pages
  "key $to_slider Next|175"
  "key $to_slider Prior Prior|124"
  "key $to_slider Home|0"
  "key $to_slider End|255"
  "key $to_slider End Next|255"   # nothing beyond the end
  "key $to_slider Down Down Up|159"
)
for row in "${cases[@]}"; do
  actions=${row%%|*} want=${row#*|}
  rm -rf "$XDG_STATE_HOME"
  hive "\"Sound File\"=\"$T/tone.wav\"" '"Volume"=dword:0000009e'
  open_dialog
  IFS=';' read -ra steps <<<"$actions"
  for step in "${steps[@]}"; do
    # shellcheck disable=SC2086  # a helper and its arguments
    $step
  done
  key Return
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "$actions: ended with $EXIT_STATUS"
  [ "$(cat "$HIVE")" = "$(stored "\"$T/tone.wav\"" "$want" 0 0 0)" ] || fail "$actions: stored $(cat "$HIVE")"
  # The device followed each move.
  level=$(printf '%02X00' $((255 - want)))
  [ "$(sed -n 's/^waveout0=//p' "$MIXER")" = "$level$level" ] ||
    fail "$actions: wave-out at $(sed -n 's/^waveout0=//p' "$MIXER"), not $level$level"
done
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"
pass
