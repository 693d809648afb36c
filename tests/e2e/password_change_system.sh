#!/usr/bin/env bash
# /a with the system's own password stack: a real user made for the case, Debian's
# /etc/pam.d/quba (pam_unix) and the setuid passwd. quba runs as that user, who is not
# root, so PAM may not store the password itself and the change goes through passwd:
#   old, new, new: the stored password is the new one afterwards, the old one fails;
#   a wrong old password, or a new one the system refuses: nothing changes and the
#   dialog says why.
# No password shows in any output or file of the case, nor in the arguments or the
# environment of any process while it runs.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
[ "$(id -u)" = 0 ] || { echo "skip: making a user needs root"; E2E_OK=1; exit 0; }
grep -q 'common-password' /etc/pam.d/quba 2>/dev/null || fail "/etc/pam.d/quba with the system's stacks is not installed (scripts/setup)"

user="qubat$$"
useradd -M -d /nonexistent -s /usr/sbin/nologin "$user" 2>"$T/useradd.log" ||
  { echo "skip: no user can be made here: $(cat "$T/useradd.log")"; E2E_OK=1; exit 0; }
scan_pid=
case_cleanup() {
  [ -z "$scan_pid" ] || kill "$scan_pid" 2>/dev/null || true
  pkill -KILL -u "$user" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  e2e_cleanup
}
trap case_cleanup EXIT

old="Qb-0ld.pass-$RANDOM"
new="Zx9-n3w.word-$RANDOM"
wrong="Wr0ng-guess-$RANDOM"
printf '%s\n%s\n%s\n' "$old" "$new" "$wrong" >"$T/secrets"
chmod 600 "$T/secrets"
printf '%s:%s\n' "$user" "$old" | chpasswd

# Whether $1 is the user's stored password (read from the standard input, never an argument).
stored_is() {
  printf '%s\n' "$1" | perl -e '
    my @e = getpwnam($ARGV[0]) or exit 2;
    open(my $s, "<", "/etc/shadow") or exit 2;
    while (<$s>) { my @f = split /:/; if ($f[0] eq $ARGV[0]) { my $p = <STDIN>; chomp $p;
      exit(crypt($p, $f[1]) eq $f[1] ? 0 : 1) } }
    exit 2' "$user"
}
stored_is "$old" || fail "the user's first password was not stored"

# The user's own folders; the case's folder is root's and stays closed to everyone else.
chmod 711 "$T"
u="$T/user"
mkdir -p "$u/win" "$u/config" "$u/data" "$u/state" "$u/run" "$u/sys"
cp "$QUBA_BUILD_DIR/lib/quba/system/MPR.DLL" "$u/sys/"
chown -R "$user:" "$u"
chmod 700 "$u/run"

start_display 800x600x24

# Every process's arguments and environment, looked through while the case runs (xdotool's
# own arguments are what it types).
(
  while :; do
    for p in /proc/[0-9]*; do
      [ "$(cat "$p/comm" 2>/dev/null)" = xdotool ] && continue
      { tr '\0' '\n' <"$p/cmdline"; tr '\0' '\n' <"$p/environ"; } 2>/dev/null |
        grep -qF -f "$T/secrets" && echo "$p $(cat "$p/comm" 2>/dev/null)" >>"$T/leaks"
    done
    sleep 0.05
  done
) &
scan_pid=$!

# quba /a 0 as the user, the three fields typed.
change() {
  rm -f "$u/message.log"
  setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i \
    HOME=/nonexistent USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
    QUBA_WINDIR="$u/win" XDG_CONFIG_HOME="$u/config" XDG_DATA_HOME="$u/data" \
    XDG_STATE_HOME="$u/state" XDG_RUNTIME_DIR="$u/run" QUBA_SYSDIR="$u/sys" \
    QUBA_ERROR_LOG="$u/error.log" QUBA_MESSAGE_LOG="$u/message.log" SDL_AUDIODRIVER=dummy \
    "$QUBA_BIN" /a 0 >>"$T/quba.out" 2>&1 &
  QUBA_PID=$!
  E2E_PIDS+=("$QUBA_PID")
  wait_window "$QUBA_PID" 15
  sleep 0.3
  xdotool type --delay 20 "$1"; xdotool key Tab
  xdotool type --delay 20 "$2"; xdotool key Tab
  xdotool type --delay 20 "$2"; xdotool key Return
}

# A wrong current password: the dialog stays with the system's answer; Cancel; nothing changed.
change "$wrong" "$new"
for i in $(seq 150); do grep -q error "$u/message.log" 2>/dev/null && break; sleep 0.1; done
grep -qx "Authentication token manipulation error" "$u/message.log" ||
  fail "a wrong password: the dialog said: $(cat "$u/message.log")"
kill -0 "$QUBA_PID" 2>/dev/null || fail "a wrong password closed the dialog"
xdotool key Escape
wait_exit "$QUBA_PID" 10
stored_is "$old" || fail "a wrong current password changed the password"

# A new password the system refuses: its reason, once, and nothing changed.
change "$old" "abc"
for i in $(seq 150); do grep -q error "$u/message.log" 2>/dev/null && break; sleep 0.1; done
[ "$(grep -c "You must choose a longer password" "$u/message.log")" = 1 ] ||
  fail "a short new password: the dialog said: $(cat "$u/message.log")"
xdotool key Escape
wait_exit "$QUBA_PID" 10
stored_is "$old" || fail "a refused new password changed the password"

# The right one: changed by passwd, which says so.
change "$old" "$new"
wait_exit "$QUBA_PID" 30
[ "$EXIT_STATUS" = 0 ] || fail "quba /a ended with $EXIT_STATUS"
grep -qx "password updated successfully" "$u/message.log" || fail "the change said: $(cat "$u/message.log")"
stored_is "$new" || fail "the new password was not stored; the dialog said: $(cat "$u/message.log")"
! stored_is "$old" || fail "the old password still works"

kill "$scan_pid"; wait "$scan_pid" 2>/dev/null || true; scan_pid=
[ ! -s "$T/leaks" ] || fail "a password in the arguments or environment of: $(sort -u "$T/leaks" | tr '\n' ' ')"
leaked=$(grep -rlF -f "$T/secrets" "$T" --exclude=secrets 2>/dev/null || true)
[ -z "$leaked" ] || fail "a password written to: $leaked"
[ ! -s "$u/error.log" ] || fail "errors shown: $(cat "$u/error.log")"
pass
