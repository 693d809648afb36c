#!/usr/bin/env bash
# A dancer clip the user made in a compressed format (huffyuv frames, IMA ADPCM sound:
# decoded through libavcodec) plays on the saver as the stock clip does: the band along
# the bottom where the dancer dances changes from one moment to the next, the picture
# above it stays.
. "$(dirname "$0")/lib.sh"
command -v ffmpeg >/dev/null || { echo "skip: ffmpeg not installed"; E2E_OK=1; exit 0; }
stock="$(dirname "$0")/../../resources/Quba.avi"
ffmpeg -v error -y -i "$stock" -c:v huffyuv -pix_fmt rgb24 -c:a adpcm_ima_wav "$T/codec.avi" \
  || fail "ffmpeg could not write the clip"
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$T/codec.avi")" = huffyuv ] \
  || fail "the clip is not huffyuv"
start_display 640x480x24

band() { convert "$1" -crop "$2" +repage "$T/shots/$3.png"; echo "$T/shots/$3.png"; }
differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1 || true; }
# Runs the saver on clip $1 (shots named $2); BOTTOM and TOP: pixels that changed in
# 0.35 s in the dancer's band (it is 160 pixels high, 0 to 14 above the bottom edge) and
# in the picture above it.
watch_saver() {
  cp "$1" "$QUBA_WINDIR/Quba.avi"
  start_quba /s
  wait_window "$QUBA_PID"
  sleep 1.5
  local first second
  first=$(screenshot "$2-first")
  sleep 0.35
  second=$(screenshot "$2-second")
  BOTTOM=$(differ "$(band "$first" 640x180+0+300 "$2-b1")" "$(band "$second" 640x180+0+300 "$2-b2")")
  TOP=$(differ "$(band "$first" 640x300+0+0 "$2-t1")" "$(band "$second" 640x300+0+0 "$2-t2")")
  xdotool key space
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "quba on $2 ended with $EXIT_STATUS"
}

watch_saver "$stock" stock
if [ "$BOTTOM" -le 50 ]; then
  echo "skip: the saver shows no dancer even with its own clip"
  E2E_OK=1
  exit 0
fi
watch_saver "$T/codec.avi" codec
[ "$BOTTOM" -gt 50 ] || fail "the dancer's band did not change with the huffyuv clip ($BOTTOM pixels)"
[ "$TOP" -eq 0 ] || fail "the picture above the dancer changed ($TOP pixels)"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
