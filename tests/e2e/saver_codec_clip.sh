#!/usr/bin/env bash
# A dancer clip the user made in a compressed format (huffyuv frames, IMA ADPCM sound:
# decoded through libavcodec) plays on the saver as the stock clip does: the band along
# the bottom where the dancer dances changes from one moment to the next, the picture
# above it stays. The same dancer made lossy (XviD, ffmpeg's default quality) shows no
# magenta backdrop on the screen: its backdrop, many colours round magenta, is keyed.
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
# Pixels of picture $1 within 20 % of magenta.
magenta() {
  local size all far
  size=$(identify -format '%wx%h' "$1")
  all=$(identify -format '%[fx:w*h]' "$1")
  far=$(compare -metric AE -fuzz 20% "$1" -size "$size" xc:magenta null: 2>&1 | cut -d' ' -f1 | cut -d. -f1 || true)
  echo $((all - far))
}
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
  MAGENTA=0
  local shot n
  for shot in "$first" "$second" $(for i in 1 2 3 4; do sleep 0.13; screenshot "$2-more$i"; done); do
    n=$(magenta "$shot")
    [ "$n" -gt "$MAGENTA" ] && MAGENTA=$n
  done
  BOTTOM=$(differ "$(band "$first" 640x180+0+300 "$2-b1")" "$(band "$second" 640x180+0+300 "$2-b2")")
  TOP=$(differ "$(band "$first" 640x300+0+0 "$2-t1")" "$(band "$second" 640x300+0+0 "$2-t2")")
  xdotool key space
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "quba on $2 ended with $EXIT_STATUS"
}

watch_saver "$stock" stock
[ "$BOTTOM" -gt 50 ] || fail "the dancer's band did not change with the stock clip ($BOTTOM pixels)"
watch_saver "$T/codec.avi" codec
[ "$BOTTOM" -gt 50 ] || fail "the dancer's band did not change with the huffyuv clip ($BOTTOM pixels)"
[ "$TOP" -eq 0 ] || fail "the picture above the dancer changed ($TOP pixels)"
[ "$MAGENTA" -lt 100 ] || fail "the huffyuv clip shows magenta ($MAGENTA pixels)"
ffmpeg -v error -y -i "$stock" -an -c:v mpeg4 -vtag XVID "$T/xvid.avi" || fail "ffmpeg could not write the XviD clip"
watch_saver "$T/xvid.avi" xvid
[ "$BOTTOM" -gt 50 ] || fail "the dancer's band did not change with the XviD clip ($BOTTOM pixels)"
[ "$MAGENTA" -lt 100 ] || fail "the XviD clip's backdrop shows ($MAGENTA pixels near magenta on a screen)"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
