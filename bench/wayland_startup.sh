#!/usr/bin/env bash
# Start-up to the picture on a Wayland output: `quba /s` (the Wayland driver) against
# wl_min_client (the same decode and area-averaging stretch, one overlay layer surface per
# output, one wl_shm commit), alternating, on a headless sway of its own (the e2e
# harness's: a private namespace, sway as nobody). Each program runs once to learn what
# the top of its finished screen looks like, then `runs` times, timed from its start
# until grim shows that. A grim capture waits for the compositor's next frame, so the
# output refreshes 480 times a second (a frame of polling is then about 2 ms; grim's own
# start, some ms, is in both figures alike). Prints the medians and their ratio.
#
#   QUBA_BUILD_DIR=build bench/wayland_startup.sh [runs] [WxH@RATE]
#   (as root; default 11, 1280x720@480Hz)
set -euo pipefail
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
root=$(cd "$(dirname "$0")/.." && pwd)
export QUBA_WL_MIN_CLIENT=${QUBA_WL_MIN_CLIENT:-$QUBA_BUILD_DIR/bench/wl_min_client}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
runs=${1:-11}
size=${2:-1280x720@480Hz}
. "$root/tests/e2e/wayland_lib.sh"
cp "$root/resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
picture="$root/resources/two.jpg"   # the picture built into quba
start_sway "$size"
width=${size%x*}
top() { grim -g "0,0 ${width}x300" -t ppm - | md5sum | cut -d' ' -f1; }
now() { date +%s%N; }

launch() {
  case $1 in
    quba) "$QUBA_BIN" /s >>"$T/quba.out" 2>&1 & ;;
    min) "$QUBA_WL_MIN_CLIENT" "$picture" >>"$T/min.out" 2>&1 & ;;
  esac
  PID=$!
}
stop() { kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; sleep 0.3; }

declare -A ref
for prog in quba min; do
  launch "$prog"
  sleep 3
  ref[$prog]=$(top)
  stop
done
declare -A times
for i in $(seq "$runs"); do
  for prog in quba min; do
    start=$(now)
    launch "$prog"
    until [ "$(top)" = "${ref[$prog]}" ]; do
      kill -0 "$PID" 2>/dev/null || fail "$prog ended"
    done
    times[$prog]+="$((($(now) - start) / 1000000)) "
    stop
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
q=$(echo "${times[quba]}" | median)
m=$(echo "${times[min]}" | median)
echo "wayland first frame ($size, $runs runs): quba /s ${q} ms, wl_min_client ${m} ms, ratio $(awk -v a="$q" -v b="$m" 'BEGIN { printf "%.2f", a / b }')"
echo "  quba: ${times[quba]}"
echo "  wl_min_client: ${times[min]}"
E2E_OK=1
