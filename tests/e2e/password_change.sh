#!/usr/bin/env bash
# /a N hands the change of password to the password module of the system directory:
# PwdChangePasswordA("SCRSAVE", N, 0, 0), also while a saver runs (no single-instance
# test). Without a handle the conversion fails with the standard error box (which ends
# its text with a period, as the platform's does); without the
# module nothing is shown and the program ends quietly. The module comes only from the
# system directory.
. "$(dirname "$0")/lib.sh"
: "${QUBA_FAKE_MPR:?QUBA_FAKE_MPR names the fake password module}"
export QUBA_FAKE_MPR_LOG="$T/mpr.log"

# No module.
for args in "/a 1234" "A" "-a"; do
  run_quba 10 $args
  [ "$QUBA_STATUS" = 0 ] || fail "quba $args without the module ended with $QUBA_STATUS"
done
[ ! -e "$QUBA_ERROR_LOG" ] || fail "something was shown: $(cat "$QUBA_ERROR_LOG")"

# The module is never looked for on the loader's search path: with a system directory
# too long to name, a module on LD_LIBRARY_PATH is not loaded.
mkdir -p "$T/libpath"
cp "$QUBA_FAKE_MPR" "$T/libpath/MPR.DLL"
QUBA_SYSDIR="$T/$(printf 'x%.0s' $(seq 300))" LD_LIBRARY_PATH="$T/libpath" run_quba 10 /a 1234
[ "$QUBA_STATUS" = 0 ] || fail "quba /a with a too long system directory ended with $QUBA_STATUS"
[ ! -e "$QUBA_FAKE_MPR_LOG" ] || fail "a module from LD_LIBRARY_PATH was called"

# The module, under the name the program loads (any letter case on disk).
cp "$QUBA_FAKE_MPR" "$QUBA_SYSDIR/mpr.dll"
run_quba 10 /a
[ "$QUBA_STATUS" != 0 ] || fail "/a without a handle ended with status 0"
grep -qxF "'' is not a valid integer value." "$QUBA_ERROR_LOG" || fail "error box: $(cat "$QUBA_ERROR_LOG" 2>/dev/null)"
[ ! -e "$QUBA_FAKE_MPR_LOG" ] || fail "the module was called without a handle"
rm -f "$QUBA_ERROR_LOG"
run_quba 10 /A xyz
grep -qxF "'XYZ' is not a valid integer value." "$QUBA_ERROR_LOG" || fail "error box: $(cat "$QUBA_ERROR_LOG" 2>/dev/null)"
rm -f "$QUBA_ERROR_LOG"

# While a saver runs.
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_display
start_quba /s
wait_window "$QUBA_PID"
run_quba 10 /a 1234
[ "$QUBA_STATUS" = 0 ] || fail "/a 1234 ended with $QUBA_STATUS"
[ "$(cat "$QUBA_FAKE_MPR_LOG")" = "SCRSAVE 1234 0 0" ] || fail "module called as: $(cat "$QUBA_FAKE_MPR_LOG")"
[ ! -e "$QUBA_ERROR_LOG" ] || fail "something was shown: $(cat "$QUBA_ERROR_LOG")"
pass
