# The end-to-end harness: sourced by every case. It gives each case its own virtual X
# display (Xvfb picks a free number and tells it through -displayfd), its own Windows,
# settings, data and runtime folders, and helpers to start quba as a user would, find
# and drive its windows with xdotool, take screenshots, and wait for it to end.
# On exit everything the case started is killed and its folder removed (kept, with its
# screenshots, when the case failed).
set -euo pipefail

: "${QUBA_BIN:?QUBA_BIN names the quba executable}"
E2E_NAME=$(basename "$0" .sh)
T=$(mktemp -d "${TMPDIR:-/tmp}/quba-e2e-$E2E_NAME-XXXXXX")
mkdir -p "$T/win" "$T/config" "$T/data" "$T/state" "$T/run" "$T/sys" "$T/shots"
chmod 700 "$T/run"
export QUBA_WINDIR="$T/win" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data"
export XDG_STATE_HOME="$T/state"  # the device volumes, so a case never changes the user's
export XDG_RUNTIME_DIR="$T/run" QUBA_SYSDIR="$T/sys" TMPDIR="$T"
export QUBA_ERROR_LOG="$T/error.log" QUBA_MESSAGE_LOG="$T/message.log"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$T/sound.raw" SDL_DISKAUDIODELAY=0
unset XSCREENSAVER_WINDOW
E2E_PIDS=()
E2E_OK=0

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$E2E_OK" = 1 ]; then rm -rf "$T"; else echo "e2e: kept $T (screenshots in $T/shots)" >&2; fi
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$QUBA_ERROR_LOG" ] && sed 's/^/  error box: /' "$QUBA_ERROR_LOG" >&2
  [ -n "${DISPLAY:-}" ] && screenshot "failure" || true
  exit 1
}

pass() {
  E2E_OK=1
  echo "ok: $E2E_NAME"
}

# Starts Xvfb on a free display number and exports DISPLAY.
start_display() {
  local size=${1:-800x600x24}
  Xvfb -displayfd 7 -screen 0 "$size" -nolisten tcp -noreset 7>"$T/display" 2>"$T/xvfb.log" &
  E2E_PIDS+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$T/display" ] && grep -q '^[0-9]' "$T/display" && break
    sleep 0.1
  done
  [ -s "$T/display" ] || fail "Xvfb did not start: $(cat "$T/xvfb.log")"
  export DISPLAY=":$(head -1 "$T/display" | tr -d '[:space:]')"
}

# Starts quba with the given arguments in the background; its pid in QUBA_PID.
start_quba() {
  "$QUBA_BIN" "$@" >>"$T/quba.out" 2>&1 &
  QUBA_PID=$!
  E2E_PIDS+=("$QUBA_PID")
}

# Runs quba to its end (at most $1 seconds); its exit status in QUBA_STATUS.
run_quba() {
  local limit=$1
  shift
  set +e
  timeout -s KILL "$limit" "$QUBA_BIN" "$@" >>"$T/quba.out" 2>&1
  QUBA_STATUS=$?
  set -e
  [ "$QUBA_STATUS" != 137 ] || fail "quba $* did not end within $limit s"
}

# The first visible window of process $1 (waits up to $2 seconds); its id in WIN.
wait_window() {
  local pid=$1 limit=${2:-15} i
  for i in $(seq $((limit * 10))); do
    WIN=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$WIN" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "process $pid ended without a window: $(tail -5 "$T/quba.out")"
    sleep 0.1
  done
  fail "no window of process $pid within $limit s"
}

# Waits up to $2 seconds for process $1 to end; its status in EXIT_STATUS.
wait_exit() {
  local pid=$1 limit=${2:-10} i
  for i in $(seq $((limit * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      set +e
      wait "$pid"
      EXIT_STATUS=$?
      set -e
      return 0
    fi
    sleep 0.1
  done
  fail "process $pid still runs after $limit s"
}

window_name() { xdotool getwindowname "$1"; }

# Sets X, Y, WIDTH, HEIGHT of window $1 (absolute).
window_geometry() {
  local info
  info=$(xwininfo -id "$1")
  X=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  Y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  WIDTH=$(awk '/Width:/ {print $NF}' <<<"$info")
  HEIGHT=$(awk '/Height:/ {print $NF}' <<<"$info")
  OVERRIDE=$(awk '/Override Redirect State/ {print $NF}' <<<"$info")
}

# Saves the whole screen as $T/shots/$1.png and prints the path.
screenshot() {
  import -window root "$T/shots/$1.png" 2>/dev/null || xwd -root -silent >"$T/shots/$1.xwd"
  echo "$T/shots/$1.png"
}

# The colour of one pixel of a screenshot, as ImageMagick names it.
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# Number of distinct colours in a screenshot (1 for a blank screen).
colours() { convert "$1" -format '%k' info:; }

# The configuration dialog's settings key in the hive file, and the helpers of the cases
# that drive the dialog.
HIVE="$XDG_CONFIG_HOME/quba/user.reg"
KEY='[HKEY_CURRENT_USER\Software\Brimwold\Quba4]'

hive() {  # the settings key with the given value lines
  mkdir -p "$XDG_CONFIG_HOME/quba"
  { printf 'REGEDIT4\n\n%s\n' "$KEY"; printf '%s\n' "$@"; } >"$HIVE"
}
# The hive as OK writes it on a first run, then with these five values.
stored() {
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Brimwold]\n\n%s\n' "$KEY"
  printf '"Sound File"=%s\n"Volume"=dword:%08x\n"Play Audio CD"=dword:%08x\n"Play Random"=dword:%08x\n"Muted"=dword:%08x\n\n' "$@"
}
# The visible top-level windows of process $1 (the player's bar is a window inside the
# dialog, and is left out).
top_windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    if xwininfo -id "$w" -tree 2>/dev/null | grep -q 'Parent window id: .*(the root window)'; then echo "$w"; fi
  done
  return 0
}
# Starts the dialog (quba /c and the given arguments); its window in WIN.
open_dialog() {
  start_quba /c "$@"
  wait_window "$QUBA_PID"
  local i
  for i in $(seq 50); do
    WIN=$(top_windows "$QUBA_PID" | head -1)
    [ -n "$WIN" ] && break
    sleep 0.1
  done
  [ -n "$WIN" ] || fail "no dialog window"
  sleep 0.5
}
# A click at ($1, $2) of the dialog; keys pressed in it, one after another.
click() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.3; }
key() {
  xdotool windowfocus --sync "$WIN" 2>/dev/null || true
  local k
  for k in "$@"; do xdotool key --window "$WIN" "$k"; sleep 0.15; done
  sleep 0.15
}
# Waits up to 10 s for process $1 to show $2 top-level windows.
wait_top_windows() {
  local i
  for i in $(seq 100); do
    [ "$(top_windows "$1" | wc -l)" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "process $1 shows $(top_windows "$1" | wc -l) windows, not $2"
}

# Fails unless window $1 has the window class "quba", "Quba" and, unless $2 is
# "class-only", among its icons a 48 × 48 one that looks like the installed icon.
check_identity() {
  local class
  class=$(xprop -id "$1" WM_CLASS)
  [ "$class" = 'WM_CLASS(STRING) = "quba", "Quba"' ] || fail "window $1 has $class"
  [ "${2:-}" != class-only ] || return 0
  xprop -id "$1" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr -d ' ' | tr ',' '\n' |
    awk 'BEGIN { i = 0 } { v[i++] = $1 } END {
      for (at = 0; at + 1 < i; at += 2 + v[at] * v[at + 1]) {
        if (v[at] != 48 || v[at + 1] != 48) continue
        print "P3 48 48 255"
        for (p = at + 2; p < at + 2 + 48 * 48; p++) print int(v[p] / 65536) % 256, int(v[p] / 256) % 256, v[p] % 256
        exit
      } }' >"$T/icon.ppm"
  [ -s "$T/icon.ppm" ] || fail "window $1 has no 48-pixel icon"
  local icon error
  icon="$(dirname "${BASH_SOURCE[0]}")/../../resources/quba_icon_48.png"
  error=$(compare -metric RMSE "$T/icon.ppm" "$icon" null: 2>&1 | sed -n 's/^[0-9.e+-]* (\([0-9.e+-]*\))$/\1/p' || true)
  awk -v e="${error:-1}" 'BEGIN { exit !(e + 0 < 0.05) }' || fail "the icon of window $1 is not $icon (error ${error:-none})"
}
