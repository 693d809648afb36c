#!/usr/bin/env bash
# OK when the settings cannot be stored, on a small file system of the case's own for the
# settings folder: read-only, then full. Each time the error box names the file and the
# system's reason, the file keeps its old content, and the dialog stays open with the
# user's choices, so that OK stores them once the cause is gone.
# The file system is mounted in a private mount namespace (the case runs itself in one).
if [ -z "${E2E_PRIVATE_MOUNTS:-}" ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skip: no private mount namespace here"
    exit 0
  fi
  E2E_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
start_display 640x480x24
SETTINGS="$XDG_CONFIG_HOME/quba"
mkdir -p "$SETTINGS"
mount -t tmpfs -o size=64k,mode=700 quba-settings "$SETTINGS" || fail "cannot mount a tmpfs here"
hive '"Volume"=dword:0000003c'
cp "$HIVE" "$T/hive.before"
# What OK stores with Mute ticked: "Volume" keeps its place in the key, the rest follow.
stored_muted=$(printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Brimwold]\n\n%s\n' "$KEY"
  printf '"Volume"=dword:000000ff\n"Sound File"=" "\n"Play Audio CD"=dword:00000000\n'
  printf '"Play Random"=dword:00000000\n"Muted"=dword:00000001\n')

# Ticks "Mute", presses OK and expects the error ending in $1; the dialog stays.
ok_fails_with() {
  : >"$QUBA_ERROR_LOG"
  click 61 244  # OK
  local i
  for i in $(seq 50); do [ -s "$QUBA_ERROR_LOG" ] && break; sleep 0.1; done
  [ "$(cat "$QUBA_ERROR_LOG")" = "Cannot store the settings in $HIVE: $1." ] ||
    fail "error shown: '$(cat "$QUBA_ERROR_LOG")'"
  kill -0 "$QUBA_PID" 2>/dev/null || fail "the dialog ended after: $1"
  top_windows "$QUBA_PID" | grep -qx "$WIN" || fail "the dialog is gone after: $1"
  cmp -s "$HIVE" "$T/hive.before" || fail "the file changed: $(cat "$HIVE")"
}
# OK again once the cause is gone: the choices made before the error are stored.
ok_stores() {
  : >"$QUBA_ERROR_LOG"
  click 61 244
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "OK ended with $EXIT_STATUS"
  [ ! -s "$QUBA_ERROR_LOG" ] || fail "errors: $(cat "$QUBA_ERROR_LOG")"
  [ "$(cat "$HIVE")" = "$stored_muted" ] || fail "stored: $(cat "$HIVE")"
  cp "$T/hive.before" "$HIVE"
}

# A read-only folder: nothing can be locked or written.
open_dialog
click 35 208  # Mute
mount -o remount,ro "$SETTINGS"
ok_fails_with "cannot lock the file: Read-only file system"
mount -o remount,rw "$SETTINGS"
ok_stores

# A full disk: the new file cannot be written.
open_dialog
click 35 208
dd if=/dev/zero of="$SETTINGS/filler" bs=4k 2>/dev/null || true
ok_fails_with "cannot write the file: No space left on device"
[ -z "$(find "$SETTINGS" -name 'user.reg.tmp.*')" ] || fail "a temporary file is left"
rm "$SETTINGS/filler"
ok_stores

umount "$SETTINGS"
pass
