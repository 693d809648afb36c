#!/usr/bin/env bash
# A Windows directory longer than the classic 260 characters is used whole: the saver
# finds its dancer clip there. One that cannot be made ends quba with the reason.
. "$(dirname "$0")/lib.sh"
long="$T/win"
for part in $(seq 6); do long="$long/$(printf 'windows-directory-%02d-%040d' "$part" 0)"; done
[ "${#long}" -gt 300 ] || fail "test path too short: ${#long}"
mkdir -p "$long"
cp "$(dirname "$0")/../../resources/Quba.avi" "$long/Quba.avi"
export QUBA_WINDIR="$long"
start_display 640x480x24
start_quba /s
wait_window "$QUBA_PID"
xdotool key space
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "ended with $EXIT_STATUS"
[ ! -s "$QUBA_MESSAGE_LOG" ] || fail "message shown: $(cat "$QUBA_MESSAGE_LOG")"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"

touch "$T/file"
export QUBA_WINDIR="$T/file/windows"
start_quba /s
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 1 ] || fail "with no Windows directory quba ended with $EXIT_STATUS"
grep -q "The Windows directory $T/file/windows cannot be created" "$QUBA_ERROR_LOG" ||
  fail "no reason given: $(cat "$QUBA_ERROR_LOG" 2>/dev/null)"
pass
