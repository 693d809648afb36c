#!/usr/bin/env bash
# /p N without a display (so no window has that handle) ends at once without showing
# anything; a handle that is not a number ends with the conversion message.
. "$(dirname "$0")/lib.sh"
run_quba 10 /p 1234
[ "$QUBA_STATUS" = 0 ] || fail "/p 1234 ended with $QUBA_STATUS"
[ ! -e "$QUBA_ERROR_LOG" ] || fail "something was shown: $(cat "$QUBA_ERROR_LOG")"
run_quba 10 Preview
[ "$QUBA_STATUS" != 0 ] || fail "a preview without a handle ended with status 0"
grep -qxF "'' is not a valid integer value." "$QUBA_ERROR_LOG" || fail "error box: $(cat "$QUBA_ERROR_LOG" 2>/dev/null)"
pass
