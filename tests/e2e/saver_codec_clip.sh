#!/usr/bin/env bash
# A dancer clip the user made in a compressed format (huffyuv frames, IMA ADPCM sound:
# decoded through libavcodec) plays on the saver: the band along the bottom where the
# dancer dances changes from one moment to the next, the picture above it stays.
. "$(dirname "$0")/lib.sh"
command -v ffmpeg >/dev/null || { echo "skip: ffmpeg not installed"; E2E_OK=1; exit 0; }
ffmpeg -v error -y -i "$(dirname "$0")/../../resources/Quba.avi" -c:v huffyuv -pix_fmt rgb24 \
  -c:a adpcm_ima_wav "$QUBA_WINDIR/Quba.avi" || fail "ffmpeg could not write the clip"
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$QUBA_WINDIR/Quba.avi")" = huffyuv ] \
  || fail "the clip is not huffyuv"
start_display 640x480x24
start_quba /s
wait_window "$QUBA_PID"
sleep 1.5
first=$(screenshot first)
sleep 0.35
second=$(screenshot second)
band() { convert "$1" -crop "$2" +repage "$T/shots/$3.png"; echo "$T/shots/$3.png"; }
# The dancer is 160 pixels high, 0 to 14 above the bottom edge: rows 306 to 479.
differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true; }
bottom=$(differ "$(band "$first" 640x180+0+300 b1)" "$(band "$second" 640x180+0+300 b2)")
top=$(differ "$(band "$first" 640x300+0+0 t1)" "$(band "$second" 640x300+0+0 t2)")
[ "${bottom%.*}" -gt 50 ] || fail "the dancer's band did not change ($bottom pixels)"
[ "${top%.*}" -eq 0 ] || fail "the picture above the dancer changed ($top pixels)"
xdotool key space
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "quba ended with $EXIT_STATUS"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
