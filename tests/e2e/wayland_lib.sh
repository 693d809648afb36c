# The Wayland side of the end-to-end harness, sourced by the wayland_* cases after lib.sh's
# rules: each case runs in a private mount and network namespace of its own (so the X
# display that sway's Xwayland takes and its sockets are the case's alone), with a
# headless sway run as the user nobody (sway refuses root), the test's virtual keyboard
# and pointer (wl_seat), grim for screenshots and swaymsg for outputs.
# The programs, from the build folder when they are not named one by one (the benchmarks).
if [ -n "${QUBA_BUILD_DIR:-}" ]; then
  export QUBA_BIN=${QUBA_BIN:-$QUBA_BUILD_DIR/bin/quba}
  export QUBA_WL_SEAT=${QUBA_WL_SEAT:-$QUBA_BUILD_DIR/tests/e2e/wl_seat}
  export QUBA_WL_WINDOW=${QUBA_WL_WINDOW:-$QUBA_BUILD_DIR/tests/e2e/wl_window}
fi
if [ -z "${QUBA_E2E_NAMESPACE:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "skip: the Wayland cases make a namespace of their own and need root"; exit 0; }
  command -v sway >/dev/null || { echo "skip: sway is not installed"; exit 0; }
  QUBA_E2E_NAMESPACE=1 exec unshare --mount --net --propagation private bash "$0" "$@"
fi
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${QUBA_WL_SEAT:?QUBA_WL_SEAT names the wl_seat tool}"
: "${QUBA_WL_WINDOW:?QUBA_WL_WINDOW names the wl_window tool}"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

# The case's own /tmp: wlroots takes Xwayland's display number from the lock files there
# (:0 to :32 only), which the machine's other X servers may all hold. What the case needs
# from the machine's /tmp stays where it is, bound into the new one: the case's folder (so
# a failing case leaves it to look at), and the source and build folders and the programs
# where they lie below /tmp (a clone or a build made there). The machine's /tmp stays
# reachable through fd 6, to remove the case's folder.
WL_TMP_BINDS=()
private_tmp() {
  local p rest top i
  local -A seen=()
  local fds=()
  for p in "$T" "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)" "${QUBA_BUILD_DIR:-}" \
    "${QUBA_BIN:-}" "${QUBA_WL_SEAT:-}" "${QUBA_WL_WINDOW:-}"; do
    [ -n "$p" ] || continue
    p=$(readlink -f "$p") || continue
    case $p in /tmp/?*) ;; *) continue ;; esac
    rest=${p#/tmp/}
    top=/tmp/${rest%%/*}
    [ -z "${seen[$top]:-}" ] || continue
    seen[$top]=1
    exec {i}<"$top"
    WL_TMP_BINDS+=("$top")
    fds+=("$i")
  done
  exec 6</tmp
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for i in "${!WL_TMP_BINDS[@]}"; do
    mkdir -p "${WL_TMP_BINDS[$i]}"
    mount --no-canonicalize --bind "/proc/self/fd/${fds[$i]}" "${WL_TMP_BINDS[$i]}"
    eval "exec ${fds[$i]}<&-"
  done
  trap wayland_cleanup EXIT
}
wayland_cleanup() {
  local pid top
  # The compositor is runuser's child: killing runuser alone would leave it running.
  for pid in "${E2E_PIDS[@]}"; do
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -9 "$pid" 2>/dev/null || true
  done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  for top in "${WL_TMP_BINDS[@]}"; do umount "$top" 2>/dev/null || true; done
  if [ "$E2E_OK" = 1 ]; then rm -rf "/proc/$$/fd/6/${T##*/}"; else echo "e2e: kept $T (screenshots in $T/shots)" >&2; fi
}

# Starts the compositor with one output of $1 (1280x720 when not given) and the test's
# seat; exports WAYLAND_DISPLAY (a path), SWAYSOCK and DISPLAY (sway's Xwayland).
start_sway() {
  local size=${1:-1280x720} i
  private_tmp
  chmod 755 "$T"
  mkdir -p "$T/sway-run" "$T/sway-home"
  chown nobody "$T/sway-run" "$T/sway-home"
  chmod 700 "$T/sway-run"
  printf 'output HEADLESS-1 mode %s position 0 0\nxwayland enable\ndefault_border none\n' "$size" >"$T/sway.cfg"
  chmod 644 "$T/sway.cfg"
  runuser -u nobody -- env -i PATH="$PATH" HOME="$T/sway-home" XDG_RUNTIME_DIR="$T/sway-run" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$T/sway.cfg" >"$T/sway.log" 2>&1 &
  E2E_PIDS+=($!)
  # Under a loaded machine sway and its Xwayland sockets may take seconds.
  for i in $(seq 300); do
    ls "$T/sway-run"/wayland-[0-9] >/dev/null 2>&1 && ls "$T/sway-run"/sway-ipc.*.sock >/dev/null 2>&1 &&
      ls /tmp/.X11-unix/X* >/dev/null 2>&1 && break
    sleep 0.1
  done
  WAYLAND_DISPLAY=$(ls "$T/sway-run"/wayland-[0-9] 2>/dev/null | head -1)
  [ -n "$WAYLAND_DISPLAY" ] || fail "sway did not start: $(tail -5 "$T/sway.log")"
  ls /tmp/.X11-unix/X* >/dev/null 2>&1 || fail "sway's Xwayland made no display: $(tail -5 "$T/sway.log")"
  SWAYSOCK=$(ls "$T/sway-run"/sway-ipc.*.sock | head -1)
  DISPLAY=":$(ls /tmp/.X11-unix | sed -n 's/^X//p' | head -1)"
  export WAYLAND_DISPLAY SWAYSOCK DISPLAY
  mkfifo "$T/seat.in"
  "$QUBA_WL_SEAT" <"$T/seat.in" >"$T/seat.out" 2>"$T/seat.err" &
  E2E_PIDS+=($!)
  exec 8>"$T/seat.in"
  for i in $(seq 50); do
    grep -q ready "$T/seat.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the test's seat did not start: $(cat "$T/seat.err")"
}

# One command to the test's seat (see wl_seat.cpp), returning once the compositor has it.
SEAT_DONE=0
seat() {
  local i
  echo "$*" >&8
  SEAT_DONE=$((SEAT_DONE + 1))
  for i in $(seq 100); do
    [ "$(grep -c -E '^(ok|error)$' "$T/seat.out")" -ge "$SEAT_DONE" ] && break
    sleep 0.05
  done
  [ "$(tail -1 "$T/seat.out")" = ok ] || fail "seat: '$*' failed"
}

# Saves what the compositor shows (all outputs, or output $2) as $T/shots/$1.png and
# prints the path.
wl_screenshot() {
  if [ -n "${2:-}" ]; then grim -o "$2" "$T/shots/$1.png"; else grim "$T/shots/$1.png"; fi
  echo "$T/shots/$1.png"
}

# Starts a plain client (wl_window MODE COLOUR) and waits until it is on the screen; its
# pid in WL_PID, what it prints in $T/<name>.log.
start_wl_window() {
  local name=$1 i
  shift
  "$QUBA_WL_WINDOW" "$@" >"$T/$name.log" 2>&1 &
  WL_PID=$!
  E2E_PIDS+=("$WL_PID")
  for i in $(seq 100); do
    grep -q mapped "$T/$name.log" && return 0
    sleep 0.05
  done
  fail "wl_window $* did not show"
}

# Waits up to $1 seconds for quba's first covering frame: the compositor shows more than
# one colour on output $2 (HEADLESS-1 when not given).
wait_cover() {
  local limit=$1 output=${2:-HEADLESS-1} i shot
  for i in $(seq $((limit * 10))); do
    shot=$(wl_screenshot cover-wait "$output")
    [ "$(colours "$shot")" -gt 100 ] && return 0
    kill -0 "$QUBA_PID" 2>/dev/null || fail "quba ended: $(tail -5 "$T/quba.out")"
    sleep 0.1
  done
  fail "no picture on $output within $limit s"
}

# What a failing case leaves to look at is the compositor's picture.
screenshot() { wl_screenshot "$1"; }
