#!/usr/bin/env bash
# One copy at a time: while one runs, another (saver, dialog or preview) ends at once
# without a window; once the first is killed (kill -9) a new copy starts. A copy inside a
# lent window (--window-id) takes no part: it runs beside the dialog, and the saver
# starts beside it.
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
host=$("$QUBA_PREVIEW_WINDOW" create 200x150)
start_quba --window-id "$host"
hosted=$QUBA_PID
sleep 1
kill -0 "$hosted" 2>/dev/null || fail "a copy in a lent window did not run beside the dialog: $(tail -3 "$T/quba.out")"
[ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" -ge 1 ] || fail "the first copy's window went"
kill -0 "$first" || fail "the first copy ended"
kill -9 "$first"
wait "$first" 2>/dev/null || true
start_quba /s
wait_window "$QUBA_PID"
window_geometry "$WIN"
[ "$WIDTH" = 800 ] || fail "the new copy did not open the saver"
kill -0 "$hosted" 2>/dev/null || fail "the copy in the lent window ended"
kill -TERM "$hosted"
wait_exit "$hosted" 3
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
