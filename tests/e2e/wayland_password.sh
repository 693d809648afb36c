#!/usr/bin/env bash
# The password on the headless sway: the real password modules against PAM (pam_wrapper
# with pam_matrix over a password file of the case's own), the prompt drawn on the
# saver's own cover while it holds the compositor's input inhibitor, driven with the
# case's virtual keyboard and pointer: a wrong password and Cancel keep the saver running
# (a window opened meanwhile gets none of the keys), the right one ends it; nothing typed
# is written out; SIGTERM with the prompt up ends the saver all the same. The pointer is
# hidden over the saver and shown for the prompt.
. "$(dirname "$0")/wayland_lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
cp "$QUBA_BUILD_DIR/lib/quba/system/PASSWORD.CPL" "$QUBA_BUILD_DIR/lib/quba/system/MPR.DLL" "$QUBA_SYSDIR/"
use_test_pam
echo "$(id -un):secret:quba" >"$T/passdb"
start_sway 1280x720
# quba with PAM's wrapper (the compositor and the tools without it).
start_pam_quba() {
  local -x "${PAM_ENV[@]}"
  start_quba "$@"
}

# The prompt is up: the middle of the cover shows its grey face.
prompt_shown() {
  local i shot
  for i in $(seq 100); do
    shot=$(wl_screenshot "$1")
    [ "$(pixel "$shot" 640 360)" = "srgb(192,192,192)" ] && return 0
    kill -0 "$QUBA_PID" 2>/dev/null || fail "$1: quba ended"
    sleep 0.1
  done
  fail "$1: no prompt on the saver"
}
prompt_gone() {
  local i shot
  for i in $(seq 100); do
    shot=$(wl_screenshot "$1")
    [ "$(pixel "$shot" 640 360)" != "srgb(192,192,192)" ] && return 0
    sleep 0.1
  done
  fail "$1: the prompt stays"
}
still_running() {
  sleep "${1:-1}"
  kill -0 "$QUBA_PID" 2>/dev/null || fail "$2: the saver ended"
}

# The pointer away from where the prompt will be; on the bare desktop its arrow is all
# that is not the background.
seat move -500 -300
sleep 0.3
arrow=$(convert "$(wl_screenshot desktop)" -trim -format '%wx%h%X%Y' info:)
start_pam_quba /s
wait_cover 15
convert "$(wl_screenshot hidden)" -crop "$arrow" +repage "$T/hidden.png"
seat key space
prompt_shown prompt
# The pointer was hidden over the saver; for the prompt it is shown.
convert "$(wl_screenshot shown)" -crop "$arrow" +repage "$T/shown.png"
[ "$(compare -metric AE "$T/hidden.png" "$T/shown.png" null: 2>&1 || true)" != 0 ] ||
  fail "the pointer looks the same hidden and shown (at $arrow)"
# A window that opens now gets no key: the inhibitor keeps every other client from input.
start_wl_window late window ff0000
seat type wrong
seat key Return
still_running 2 "a wrong password"
prompt_shown wrong   # up again for another try, with PAM's message
! grep -q '^key' "$T/late.log" || fail "a window got keys typed into the prompt"
seat key Escape
prompt_gone cancelled
still_running 1 "Cancel"
# A click brings it up again; Return on Cancel (the focus: field, OK, Cancel) cancels.
seat click left
prompt_shown again
seat key Tab
seat key Tab
seat key Return
prompt_gone cancel-button
still_running 1 "the Cancel button"
seat key space
prompt_shown right
seat type secret
seat key Return
wait_exit "$QUBA_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "the saver ended with $EXIT_STATUS"
! grep -q '^key' "$T/late.log" || fail "a window got keys typed into the prompt"
! grep -rqs "secret" "$T/quba.out" "$QUBA_ERROR_LOG" "$QUBA_MESSAGE_LOG" || fail "the password was written out"

# SIGTERM with the prompt up ends the saver by that signal, the default song deleted.
start_pam_quba /s
wait_cover 15
seat key space
prompt_shown signal
for i in $(seq 50); do [ -f "$QUBA_WINDIR/tmp.mid" ] && break; sleep 0.1; done
[ -f "$QUBA_WINDIR/tmp.mid" ] || fail "the saver wrote no default song"
kill -TERM "$QUBA_PID"
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 143 ] || fail "SIGTERM with the prompt up: quba ended with $EXIT_STATUS"
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "SIGTERM with the prompt up: tmp.mid is left behind"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"
pass
