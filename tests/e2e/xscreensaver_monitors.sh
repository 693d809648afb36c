#!/usr/bin/env bash
# Debian's XScreenSaver on two RandR monitors, its settings program open with quba in its
# preview pane: activating runs one "quba --root" per monitor beside the preview's copy.
# Each monitor shows the picture, each copy starts once in 10 s and keeps running, the
# preview's copy goes on, one copy plays the music; deactivating ends both, and the
# default song goes with the copy that wrote it.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/xscreensaver_lib.sh"
start_xscreensaver 1280x480x24
for m in $(xrandr --listmonitors | awk 'NR > 1 {print $2}' | tr -d '+*'); do
  [ "$m" = screen ] || xrandr --delmonitor "$m"
done
xrandr --setmonitor L 640/169x480/127+0+0 none >/dev/null
xrandr --setmonitor R 640/169x480/127+640+0 screen >/dev/null
[ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || fail "xrandr did not split the screen: $(xrandr --listmonitors)"

# The settings program, ended by the trap with the user's other processes.
"${as_user[@]}" "${user_env[@]}" xscreensaver-settings >"$T/settings.log" 2>&1 &
E2E_PIDS+=($!)
end_user_processes() {
  local p
  for p in $(copies_of_user 'xscreensaver-settings|^quba '); do kill -9 "$p" 2>/dev/null || true; done
  e2e_cleanup
}
trap end_user_processes EXIT
preview=
for i in $(seq 150); do
  preview=$(copies_of_user '^quba --root --window-id ')
  [ -n "$preview" ] && break
  sleep 0.1
done
[ -n "$preview" ] || fail "the settings program runs no quba in its preview: $(tail -3 "$T/settings.log")"

"${as_user[@]}" "${user_env[@]}" xscreensaver-command -activate >>"$T/xscreensaver.log" 2>&1 || fail "activate: $(tail -3 "$T/xscreensaver.log")"
sleep 10
starts=$(grep -c 'forked "quba --root" in pid' "$T/xscreensaver.log" || true)
[ "$starts" = 2 ] || fail "XScreenSaver started quba $starts times in 10 s: $(grep 'quba' "$T/xscreensaver.log" | tail -4)"
! grep 'child pid .* (quba) exited' "$T/xscreensaver.log" || fail "a copy ended under the daemon"
hacks=$(copies_of_user '^quba --root$')
[ "$(echo "$hacks" | wc -w)" = 2 ] || fail "not two copies run after 10 s: $hacks"
for p in $hacks; do
  grep -q "forked \"quba --root\" in pid $p " "$T/xscreensaver.log" || fail "copy $p is not one XScreenSaver started"
done
kill -0 "$preview" 2>/dev/null || fail "the preview's copy ended when the daemon activated"
[ -f "$U/data/quba/tmp.mid" ] || fail "no copy plays the music"
shot=$(screenshot monitors)
for x in 0 640; do
  convert "$shot" -crop "640x480+$x+0" +repage "$T/monitor.png"
  [ "$(colours "$T/monitor.png")" -gt 100 ] || fail "the monitor at $x shows no picture"
done

"${as_user[@]}" "${user_env[@]}" xscreensaver-command -deactivate >>"$T/xscreensaver.log" 2>&1
for p in $hacks; do
  for i in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$p" 2>/dev/null && fail "copy $p still runs 5 s after XScreenSaver's SIGTERM"
done
[ ! -e "$U/data/quba/tmp.mid" ] || fail "tmp.mid was left after XScreenSaver ended the copies"
[ ! -s "$U/error.log" ] || fail "errors shown: $(cat "$U/error.log")"
pass
