#!/usr/bin/env bash
# The preview drawn into a window of another program (preview_window makes it, 152 x 112):
# it waits while the window is unmapped; once mapped, the window shows the top-left
# 152 x 112 pixels of the built-in picture; a second /p meanwhile ends at once; unmapping
# the window ends the preview and frees the single-instance lock, so /s then starts.
# A window destroyed while it is drawn into, and a window id that names no window, end
# the preview quietly: no X error output, nothing shown.
. "$(dirname "$0")/lib.sh"
: "${QUBA_PREVIEW_WINDOW:?QUBA_PREVIEW_WINDOW names the preview_window helper}"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
convert "$(dirname "$0")/../../resources/quba_preview.bmp" -crop 152x112+0+0 +repage "$T/expected.png"
start_display

# Waits up to 10 s until window $1 shows exactly the expected picture.
wait_picture() {
  local i diff=
  for i in $(seq 100); do
    import -window "$1" "$T/shots/preview.png" 2>/dev/null || true
    diff=$(compare -metric AE "$T/shots/preview.png" "$T/expected.png" null: 2>&1 || true)
    [ "$diff" = 0 ] && return 0
    sleep 0.1
  done
  fail "window $1 does not show the picture ($diff pixels differ)"
}

win=$("$QUBA_PREVIEW_WINDOW" create 152x112)
xdotool windowunmap "$win"
start_quba /p "$win"
first=$QUBA_PID
sleep 0.5
kill -0 "$first" 2>/dev/null || fail "the preview ended while its window was unmapped"
xdotool windowmap "$win"
wait_picture "$win"

start=$(date +%s%N)
run_quba 5 /p "$win"
[ "$QUBA_STATUS" = 0 ] || fail "a second /p ended with $QUBA_STATUS"
[ $(( ($(date +%s%N) - start) / 1000000 )) -lt 2000 ] || fail "a second /p did not end at once"
kill -0 "$first" 2>/dev/null || fail "the first preview ended with the second"

xdotool windowunmap "$win"
wait_exit "$first" 5
[ "$EXIT_STATUS" = 0 ] || fail "the preview ended with $EXIT_STATUS"
start_quba /s
wait_window "$QUBA_PID"
window_geometry "$WIN"
[ "$WIDTH" = 800 ] || fail "the saver did not start after the preview"
kill -9 "$QUBA_PID"
wait "$QUBA_PID" 2>/dev/null || true
: >"$T/quba.out"

gone=$("$QUBA_PREVIEW_WINDOW" create 152x112)
start_quba /p "$gone"
wait_picture "$gone"
"$QUBA_PREVIEW_WINDOW" destroy "$gone"
wait_exit "$QUBA_PID" 5
[ "$EXIT_STATUS" = 0 ] || fail "the preview of a destroyed window ended with $EXIT_STATUS"
run_quba 5 /p "$gone"
[ "$QUBA_STATUS" = 0 ] || fail "/p of a window id that names no window ended with $QUBA_STATUS"
[ ! -s "$T/quba.out" ] || fail "output: $(cat "$T/quba.out")"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
