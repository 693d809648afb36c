#!/usr/bin/env bash
# The real password modules of the build against PAM, through pam_wrapper with pam_matrix
# and a password file of the test's own, driven with real keys while the saver holds
# the keyboard and the pointer:
#   a wrong password and Cancel keep the saver running; the right one ends it;
#   a PAM failure (the account step refuses the user for this service) refuses;
#   a check that cannot be loaded from the system directory lets out;
#   /a N changes the password in the password file.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
cp "$(dirname "$0")/../../resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
cp "$QUBA_BUILD_DIR/lib/quba/system/PASSWORD.CPL" "$QUBA_BUILD_DIR/lib/quba/system/MPR.DLL" "$QUBA_SYSDIR/"

use_test_pam
export "${PAM_ENV[@]}"
user=$(id -un)

start_display 800x600x24

# Waits up to $1 seconds until quba shows $2 windows more than the saver alone (1: the
# dialog over it).
wait_windows() {
  local limit=$1 want=$((BASE + $2 - 1)) i n
  for i in $(seq $((limit * 10))); do
    n=$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null | wc -l || true)
    [ "$n" = "$want" ] && return 0
    kill -0 "$QUBA_PID" 2>/dev/null || fail "quba ended while waiting for $want windows"
    sleep 0.1
  done
  fail "quba shows $n windows, not $want"
}

# Starts the saver and brings up its password dialog with a key.
saver_asks() {
  start_quba /s
  wait_window "$QUBA_PID"
  sleep 0.5
  BASE=$(xdotool search --onlyvisible --pid "$QUBA_PID" 2>/dev/null | wc -l)
  xdotool key space
  wait_windows 10 2
  sleep 0.3
}

still_running() {
  sleep "${1:-1}"
  kill -0 "$QUBA_PID" 2>/dev/null || fail "$2: the saver ended"
}

echo "$user:secret:quba" >"$T/passdb"

# Wrong, then Cancel, then right.
saver_asks
screenshot password-dialog >/dev/null
xdotool type --delay 30 "wrong"; xdotool key Return
still_running 2 "a wrong password"
wait_windows 5 2   # the dialog stays for another try, with PAM's message
screenshot password-wrong >/dev/null
xdotool key Escape
wait_windows 5 1
still_running 1 "Cancel"
xdotool key space
wait_windows 10 2
xdotool type --delay 30 "secret"; xdotool key Return
wait_exit "$QUBA_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "the saver ended with $EXIT_STATUS"
! grep -rqs "secret" "$T/quba.out" "$QUBA_ERROR_LOG" "$QUBA_MESSAGE_LOG" || fail "the password was written out"

# The account step refuses a user whose entry is for another service: the right password
# does not let out.
echo "$user:secret:elsewhere" >"$T/passdb"
saver_asks
xdotool type --delay 30 "secret"; xdotool key Return
still_running 2 "a PAM failure"
xdotool key Escape
wait_windows 5 1
still_running 0.5 "Cancel after a PAM failure"
kill "$QUBA_PID"; wait_exit "$QUBA_PID" 5

# A check that cannot be loaded lets the user out at once, and the saver says why when it
# starts: a system directory too long to name (even with the module on LD_LIBRARY_PATH),
# a file that is no module.
mkdir -p "$T/libpath" "$T/junk"
cp "$QUBA_SYSDIR/PASSWORD.CPL" "$T/libpath/"
echo "not a module" >"$T/junk/PASSWORD.CPL"
long="$T/$(printf 'x%.0s' $(seq 300))"
for sys in "$long" "$T/junk"; do
  : >"$T/quba.out"
  QUBA_SYSDIR="$sys" LD_LIBRARY_PATH="$T/libpath" start_quba /s
  wait_window "$QUBA_PID"
  sleep 0.5
  xdotool key space
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "the saver ended with $EXIT_STATUS"
  said=$(grep '^quba:' "$T/quba.out" || true)
  case "$sys" in
    "$long") why="$long/PASSWORD.CPL does not exist" ;;
    *) why="$T/junk/PASSWORD.CPL: "$(LC_ALL=C grep -o 'file too short\|invalid ELF header' <<<"$said" || echo '?') ;;
  esac
  [ "$said" = "quba: the password is on, but PASSWORD.CPL cannot be loaded: $why; the saver will end without asking" ] ||
    fail "with the check in $sys the saver said: $said"
done

# The change: old, new, repeat.
echo "$user:secret:quba" >"$T/passdb"
start_quba /a 0
wait_window "$QUBA_PID"
sleep 0.3
screenshot change-dialog >/dev/null
xdotool type --delay 30 "secret"; xdotool key Tab
xdotool type --delay 30 "n3w-one"; xdotool key Tab
xdotool type --delay 30 "n3w-one"; xdotool key Return
wait_exit "$QUBA_PID" 15
grep -q "^$user:n3w-one:quba" "$T/passdb" || fail "the password file was not changed: $(cat "$T/passdb")"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown"
pass
