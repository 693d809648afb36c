#!/usr/bin/env bash
# Started on idle without a screen-saver daemon: xautolock reads the X server's idle time
# (its screen-saver extension) and, after a minute without input, runs "quba /s" and waits
# for it to end. Input restarts that minute; the saver shows once the display has been
# idle for it; a key ends the saver, which leaves no song behind; xautolock then counts
# the next minute.
. "$(dirname "$0")/lib.sh"
command -v xautolock >/dev/null || { echo "skip: xautolock is not installed"; E2E_OK=1; exit 0; }
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_display 640x480x24

# The quba that xautolock started (directly or through the shell it runs the locker in).
saver_pid() {
  local p c
  for p in $(pgrep -P "$XAL" || true); do
    [ "$(cat /proc/"$p"/comm 2>/dev/null)" = quba ] && echo "$p"
    for c in $(pgrep -P "$p" || true); do
      [ "$(cat /proc/"$c"/comm 2>/dev/null)" = quba ] && echo "$c"
    done
  done
}

started=$SECONDS
xautolock -time 1 -nocloseout -nocloseerr -locker "$(printf '%q /s' "$QUBA_BIN")" >>"$T/quba.out" 2>&1 &
XAL=$!
E2E_PIDS+=("$XAL")
sleep 10
xdotool key shift  # the user is active: the minute starts again from here
active=$SECONDS
saver=
while [ -z "$saver" ] && [ $((SECONDS - active)) -lt 80 ]; do
  kill -0 "$XAL" 2>/dev/null || fail "xautolock ended: $(tail -3 "$T/quba.out")"
  saver=$(saver_pid | head -1)
  [ -n "$saver" ] || sleep 0.5
done
[ -n "$saver" ] || fail "no saver $((SECONDS - active)) s after the last input"
idle=$((SECONDS - active))
[ "$idle" -ge 58 ] || fail "the saver started after $idle s without input ($((SECONDS - started)) s after xautolock)"
wait_window "$saver" 15
for i in $(seq 50); do [ -f "$QUBA_WINDIR/tmp.mid" ] && break; sleep 0.1; done
[ -f "$QUBA_WINDIR/tmp.mid" ] || fail "the saver started on idle plays no music"
sleep 0.3
xdotool key space
for i in $(seq 100); do kill -0 "$saver" 2>/dev/null || break; sleep 0.1; done
kill -0 "$saver" 2>/dev/null && fail "a key did not end the saver xautolock started"
[ -z "$(xdotool search --onlyvisible --pid "$saver" 2>/dev/null || true)" ] || fail "the saver's window stayed"
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "tmp.mid is left after the key"
sleep 1
kill -0 "$XAL" 2>/dev/null || fail "xautolock ended with the saver"
[ -z "$(saver_pid)" ] || fail "a second saver started at once"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"
pass
