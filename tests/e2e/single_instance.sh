#!/usr/bin/env bash
# One copy at a time: while one runs, another (saver, dialog or preview) ends at once
# without a window; once the first is killed (kill -9) a new copy starts.
. "$(dirname "$0")/lib.sh"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_display
start_quba /c
first=$QUBA_PID
wait_window "$first"
for args in "/s" "/c" "/p 1234"; do
  run_quba 5 $args
  [ "$QUBA_STATUS" = 0 ] || fail "second copy (quba $args) ended with $QUBA_STATUS"
done
[ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" -ge 1 ] || fail "the first copy's window went"
kill -0 "$first" || fail "the first copy ended"
kill -9 "$first"
wait "$first" 2>/dev/null || true
start_quba /s
wait_window "$QUBA_PID"
window_geometry "$WIN"
[ "$WIDTH" = 800 ] || fail "the new copy did not open the saver"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
