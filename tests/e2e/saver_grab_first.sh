#!/usr/bin/env bash
# The saver takes the keyboard and the pointer before it asks for a password. Another
# program (grab_holder) holds one of them when the saver starts:
#   with the password on and the grab never let go, the saver ends within its few seconds
#   of retries without covering the screen, with one line saying what it could not take
#   and a nonzero status;
#   let go within that time, the saver takes the input and the password works, and the
#   other program, which has the keyboard's focus by then, receives none of what is typed;
#   without a password the saver runs anyway and takes the input once it is let go.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
: "${QUBA_GRAB_HOLDER:?QUBA_GRAB_HOLDER names the program that holds the input}"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
cp "$QUBA_BUILD_DIR/lib/quba/system/PASSWORD.CPL" "$QUBA_SYSDIR/"

modules=$(pkg-config --variable=modules pam_wrapper)
mkdir -p "$T/pam"
for step in auth account password; do
  echo "$step required $modules/pam_matrix.so passdb=$T/passdb"
done >"$T/pam/quba"
: >"$T/pam/other"
echo "$(id -un):secret:quba" >"$T/passdb"
export LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libpam_wrapper.so PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR="$T/pam"

password() {
  mkdir -p "$XDG_CONFIG_HOME/quba"
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"ScreenSaveUsePassword"=dword:0000000%s\n\n' "$1" \
    >"$XDG_CONFIG_HOME/quba/user.reg"
}

start_display 800x600x24

# Starts grab_holder $1 for $2 seconds (0: for good) and waits until it holds.
hold() {
  : >"$T/keys"
  "$QUBA_GRAB_HOLDER" "$1" "$2" "$T/keys" >"$T/holder.out" &
  HOLDER=$!
  E2E_PIDS+=("$HOLDER")
  local i
  for i in $(seq 50); do
    grep -q held "$T/holder.out" 2>/dev/null && return 0
    kill -0 "$HOLDER" 2>/dev/null || fail "grab_holder $1 could not grab"
    sleep 0.1
  done
  fail "grab_holder $1 did not grab"
}

# What the saver said, without the sound test driver's own notes.
said() { grep -v '^CRITICAL' "$T/quba.out" || true; }

let_go() { kill "$HOLDER"; wait "$HOLDER" 2>/dev/null || true; }

# Held for good, password on: the saver gives up, never showing a window.
password 1
for what in keyboard pointer; do
  hold "$what" 0
  : >"$T/quba.out"
  start_quba /s
  shown=0
  for i in $(seq 150); do
    kill -0 "$QUBA_PID" 2>/dev/null || break
    [ -z "$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null)" ] || shown=1
    sleep 0.1
  done
  wait_exit "$QUBA_PID" 5
  [ "$shown" = 0 ] || fail "$what held: the saver covered the screen"
  [ "$EXIT_STATUS" != 0 ] || fail "$what held: the saver ended with status 0"
  expected="quba: cannot take the $what: another program holds it; not starting with a password"
  [ "$(said)" = "$expected" ] || fail "$what held: said $(said)"
  let_go
done

# Let go after a second and a half: the saver waits for it, then asks for the password.
hold keyboard 1.5
: >"$T/quba.out"
start_quba /s
wait_window "$QUBA_PID" 10
sleep 1
base=$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null | wc -l)
xdotool key space
for i in $(seq 100); do
  [ "$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null | wc -l)" -gt "$base" ] && break
  sleep 0.1
done
[ "$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null | wc -l)" -gt "$base" ] || fail "no password dialog"
sleep 0.3
xdotool type --delay 30 "secret"; xdotool key Return
wait_exit "$QUBA_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "the saver ended with $EXIT_STATUS after the right password"
[ ! -s "$T/keys" ] || fail "the other program received keys: $(tr '\n' ' ' <"$T/keys")"
[ -z "$(said)" ] || fail "the saver said: $(said)"
! grep -rqs "secret" "$T/quba.out" "$T/holder.out" "$QUBA_ERROR_LOG" "$QUBA_MESSAGE_LOG" || fail "the password was written out"
let_go

# No password: the saver runs while the keyboard is held and takes it, quietly, once let go.
password 0
hold keyboard 2
: >"$T/quba.out"
start_quba /s
wait_window "$QUBA_PID" 10
sleep 3
kill -0 "$QUBA_PID" 2>/dev/null || fail "the saver without a password ended"
xdotool key space
wait_exit "$QUBA_PID" 10
[ "$EXIT_STATUS" = 0 ] || fail "the saver without a password ended with $EXIT_STATUS"
[ ! -s "$T/keys" ] || fail "without a password, the other program received keys: $(tr '\n' ' ' <"$T/keys")"
[ -z "$(said)" ] || fail "the saver without a password said: $(said)"
let_go
pass
