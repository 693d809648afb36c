#!/usr/bin/env bash
# saver_cpu_bench under the Wayland driver: the same two parts (the saver's CPU with the
# dancer playing apart from the idle spin, against the 2 % budget; the spin itself), its
# form on a headless sway of its own (the e2e harness's: a private namespace, sway as
# nobody).
#
#   QUBA_BUILD_DIR=build bench/wayland_saver_cpu.sh [seconds per part]   (as root)
set -euo pipefail
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
. "$root/tests/e2e/wayland_lib.sh"
start_sway 1280x720
# A paced sound driver, as the bench asks.
QUBA_DISPLAY_DRIVER=wayland SDL_AUDIODRIVER=dummy "$QUBA_BUILD_DIR/bench/saver_cpu_bench" "$seconds" 2>&1 |
  grep -v '^CRITICAL'
E2E_OK=1
