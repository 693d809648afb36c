#!/usr/bin/env bash
# Idle start on Wayland, as the man page tells it: "swayidle -w timeout N 'quba /s'" starts
# the saver N seconds after the last input on the compositor, a key ends it, and swayidle
# starts it again only after another N idle seconds.
. "$(dirname "$0")/wayland_lib.sh"
command -v swayidle >/dev/null || { echo "skip: swayidle is not installed"; E2E_OK=1; exit 0; }
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_sway 800x600
seat move 1 1   # the last input
started=$(date +%s.%N)
swayidle -w timeout 2 "exec '$QUBA_BIN' /s >>'$T/quba.out' 2>&1" >"$T/swayidle.log" 2>&1 &
IDLE_PID=$!
E2E_PIDS+=("$IDLE_PID")
# The saver: swayidle's child (its shell execs quba).
saver_of_swayidle() {
  local i
  for i in $(seq 100); do
    QUBA_PID=$(pgrep -P "$IDLE_PID" | head -1 || true)
    [ -n "$QUBA_PID" ] && return 0
    sleep 0.1
  done
  fail "swayidle started no saver: $(cat "$T/swayidle.log")"
}
saver_of_swayidle
up=$(date +%s.%N)
awk -v a="$started" -v b="$up" 'BEGIN { exit !(b - a >= 1.8) }' || fail "the saver started before 2 idle seconds"
wait_cover 15
seat key Return
for i in $(seq 100); do kill -0 "$QUBA_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$QUBA_PID" 2>/dev/null && fail "a key did not end the saver swayidle started"
sleep 1
[ -z "$(pgrep -P "$IDLE_PID" || true)" ] || fail "swayidle started the saver again within 1 s of input"
saver_of_swayidle   # after two more idle seconds it comes back
wait_cover 15
seat key Escape
for i in $(seq 100); do kill -0 "$QUBA_PID" 2>/dev/null || break; sleep 0.1; done
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"
pass
