#!/usr/bin/env bash
# Without the dancer clip the saver says so and ends; the pointer was never hidden.
. "$(dirname "$0")/lib.sh"
start_display
start_quba /s
wait_exit "$QUBA_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "ended with $EXIT_STATUS"
grep -qx "Quba AVI Missing. Re-install" "$QUBA_MESSAGE_LOG" || fail "no message: $(cat "$QUBA_MESSAGE_LOG" 2>/dev/null)"
pass
