#!/usr/bin/env bash
# The dancer's walk on two screen sizes. One screenshot a pass; their per-pixel median is
# the picture without the dancer (it stands elsewhere in most of them). In every shot the
# dancer is what differs from that picture: one figure no larger than the clip's frame,
# its feet near the bottom edge; no pixel of the clip's backdrop colour is
# on the screen (the picture shows through it, without a seam); and from pass to pass it
# plays at other places.
. "$(dirname "$0")/lib.sh"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
DW=128 DH=160          # the clip's frame size
KEY="srgb(255,0,255)"  # its backdrop colour
PASSES=5

# "W H X Y" of the largest patch where shots $1 and $2 differ, or empty. (A dancer that
# stood at one place in most shots leaves a faint ghost in the median: the figure is the
# larger patch.)
changed_box() {
  convert "$1" "$2" -compose difference -composite -colorspace gray -threshold 6% \
    -define connected-components:verbose=true -define connected-components:area-threshold=150 \
    -connected-components 8 null: 2>/dev/null |
    awk '$NF == "gray(255)" && $4 > best { best = $4; box = $2 } END { print box }' |
    sed 's/[x+]/ /g'
}

# The number of pixels of the backdrop colour in shot $1.
key_pixels() {
  convert "$1" -fill black +opaque "$KEY" -fill white -opaque "$KEY" -format '%[fx:int(mean*w*h+0.5)]' info:
}

for size in 640x480 1920x1080; do
  SW=${size%x*} SH=${size#*x}
  start_display "${size}x24"
  XPID=${E2E_PIDS[-1]}
  start_quba /s
  wait_window "$QUBA_PID"
  sleep 1
  # The shots are kept whole; the checks look at the band of two dancer heights at the
  # bottom, which holds every place the dancer may take.
  BAND=$((2 * DH))
  shots=()
  for pass in $(seq $PASSES); do
    shot=$(screenshot "walk-$size-$pass")
    convert "$shot" -crop "${SW}x$BAND+0+$((SH - BAND))" +repage "$T/band-$pass.png"
    [ "$(convert "$shot" -crop "${SW}x$((SH - BAND))+0+0" +repage "$T/shots/picture-top-$size.png" -format '%k' info:)" -gt 1 ] ||
      fail "$size: no picture above the dancer"
    shots+=("$T/band-$pass.png")
    sleep 3.9  # about one pass of the clip
  done
  convert "${shots[@]}" -evaluate-sequence median "$T/picture-$size.png"
  places=() empty=0
  for shot in "${shots[@]}"; do
    [ "$(key_pixels "$shot")" = 0 ] || fail "$size: the backdrop colour shows in $shot"
    box=$(changed_box "$shot" "$T/picture-$size.png")
    read -r w h x y <<<"${box:-0 0 0 0}"
    y=$((y + SH - BAND))
    if [ "$w" -le 1 ]; then empty=$((empty + 1)); continue; fi  # caught between two places
    [ "$w" -le "$DW" ] && [ "$h" -le "$DH" ] || fail "$size: ${w}x$h at $x,$y in $shot is more than one dancer"
    [ "$((y + h))" -le "$SH" ] && [ "$((y + h))" -ge "$((SH - 14 - DH / 2))" ] || fail "$size: dancer at y $y..$((y + h)) in $shot is not along the bottom"
    [ "$x" -ge 0 ] && [ "$((x + w))" -le "$SW" ] || fail "$size: dancer at x $x off the screen"
    places+=("$x")
  done
  [ "$empty" -le 1 ] || fail "$size: no dancer in $empty shots"
  distinct=$(printf '%s\n' "${places[@]}" | sort -u | wc -l)
  [ "$distinct" -ge 3 ] || fail "$size: the dancer stood at only $distinct places: ${places[*]}"
  xdotool key space
  wait_exit "$QUBA_PID" 10
  kill "$XPID" 2>/dev/null || true  # this size's display
done
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
