#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP from outside:
#   the saver ends as its end routine ends it (the default song tmp.mid deleted, the
#   window gone), also while its password dialog is up, without the password;
#   the configuration dialog ends as Cancel does (nothing written), also while the file
#   chooser or an error box is up over it;
#   the preview ends;
# each copy ends by that signal and leaves the single-instance lock free.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
: "${QUBA_PREVIEW_WINDOW:?QUBA_PREVIEW_WINDOW names the preview_window helper}"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_display 640x480x24
declare -A number=([TERM]=15 [INT]=2 [HUP]=1)

# Sends SIG$1 to quba, which must then end by that signal within 10 s.
signal_ends() {
  kill -s "$1" "$QUBA_PID"
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = $((128 + number[$1])) ] || fail "after SIG$1 quba ended with $EXIT_STATUS"
}

# The lock is free: a saver starts and shows its window; a key ends it.
lock_free() {
  start_quba /s
  wait_window "$QUBA_PID"
  sleep 0.3
  xdotool key space
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "$1: the next saver ended with $EXIT_STATUS"
}

saver_with_song() {
  start_quba /s
  wait_window "$QUBA_PID"
  local i
  for i in $(seq 50); do [ -f "$QUBA_WINDIR/tmp.mid" ] && break; sleep 0.1; done
  [ -f "$QUBA_WINDIR/tmp.mid" ] || fail "the saver wrote no default song"
}

for sig in TERM INT HUP; do
  saver_with_song
  signal_ends "$sig"
  [ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "SIG$sig: tmp.mid is left behind"
  [ -z "$(xdotool search --onlyvisible --name . 2>/dev/null || true)" ] || fail "SIG$sig: a window is left"
  lock_free "saver, SIG$sig"
done

# The password dialog is up (a password is set, the real check module): SIGTERM still
# ends the saver, taking the dialog down.
cp "$QUBA_BUILD_DIR/lib/quba/system/PASSWORD.CPL" "$QUBA_SYSDIR/"
mkdir -p "$XDG_CONFIG_HOME/quba"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"ScreenSaveUsePassword"=dword:00000001\n\n' \
  >"$XDG_CONFIG_HOME/quba/user.reg"
cp "$XDG_CONFIG_HOME/quba/user.reg" "$T/hive.before"
saver_with_song
sleep 0.5
xdotool key space
for i in $(seq 100); do
  [ "$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null | wc -l)" -ge 2 ] && break
  sleep 0.1
done
[ "$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null | wc -l)" -ge 2 ] || fail "no password dialog"
signal_ends TERM
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "password dialog up: tmp.mid is left behind"
rm "$QUBA_SYSDIR/PASSWORD.CPL"

# The dialog: ended as Cancel ends it, nothing stored.
for sig in TERM HUP; do
  start_quba /c
  wait_window "$QUBA_PID"
  signal_ends "$sig"
  cmp -s "$XDG_CONFIG_HOME/quba/user.reg" "$T/hive.before" || fail "SIG$sig: the dialog wrote settings"
  lock_free "dialog, SIG$sig"
done

# A modal window over the dialog, the file chooser or an error box (settings that cannot
# be stored: the lock is a folder): SIGTERM and SIGINT still end it as Cancel does.
open_dialog
click 100 60  # Select Sound File
wait_top_windows "$QUBA_PID" 2
signal_ends TERM
cmp -s "$HIVE" "$T/hive.before" || fail "chooser open: the dialog wrote settings"
lock_free "dialog with the chooser"
rm -f "$HIVE.lock"
mkdir "$HIVE.lock"
unset QUBA_ERROR_LOG  # a real box
open_dialog
export QUBA_ERROR_LOG="$T/error.log"
click 61 244  # OK
wait_top_windows "$QUBA_PID" 2
signal_ends INT
rmdir "$HIVE.lock"
cmp -s "$HIVE" "$T/hive.before" || fail "error box open: the dialog wrote settings"
lock_free "dialog with an error box"

# The preview.
win=$("$QUBA_PREVIEW_WINDOW" create 152x112)
start_quba /p "$win"
sleep 1
kill -0 "$QUBA_PID" || fail "the preview ended by itself"
signal_ends TERM
"$QUBA_PREVIEW_WINDOW" destroy "$win"
lock_free "preview"

[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"
pass
