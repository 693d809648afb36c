#!/usr/bin/env bash
# cmake --install puts quba, its system folder and the dancer clip under the prefix; the
# installed program links the clip into a new user's Windows directory and runs the
# saver from there.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
cmake --install "$QUBA_BUILD_DIR" --prefix "$T/prefix" >"$T/install.log" 2>&1 || fail "install: $(tail -5 "$T/install.log")"
[ -x "$T/prefix/bin/quba" ] || fail "no bin/quba"
[ -d "$T/prefix/lib/quba/system" ] || fail "no lib/quba/system"
cmp -s "$T/prefix/share/quba/Quba.avi" "$(dirname "$0")/../../resources/Quba.avi" || fail "no share/quba/Quba.avi"

# A new user: no QUBA_WINDIR, no QUBA_SYSDIR, an empty data folder.
unset QUBA_WINDIR QUBA_SYSDIR
QUBA_BIN="$T/prefix/bin/quba"
start_display
start_quba /s
wait_window "$QUBA_PID"
[ -e "$XDG_DATA_HOME/quba/Quba.avi" ] || fail "the clip was not linked into the Windows directory"
[ ! -s "$QUBA_MESSAGE_LOG" ] || fail "message shown: $(cat "$QUBA_MESSAGE_LOG")"
xdotool key Escape
wait_exit "$QUBA_PID" 10
pass
