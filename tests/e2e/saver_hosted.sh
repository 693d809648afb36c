#!/usr/bin/env bash
# The saver inside a window another program lends it, as XScreenSaver does: with
# --window-id N (a preview: silent) and with --root and $XSCREENSAVER_WINDOW (the
# daemon's window: music, played by the first such copy only). The window shows the
# picture stretched to it with the dancer along its bottom, laid out again when the
# window changes size; quba maps no window of its own, ignores keys, and on SIGTERM ends
# at once, deleting the default song (if it wrote it) and leaving the window to its
# owner; cut off from the display, or with its window destroyed, it ends without the song.
. "$(dirname "$0")/lib.sh"
: "${QUBA_PREVIEW_WINDOW:?QUBA_PREVIEW_WINDOW names the preview_window helper}"
ROOT="$(dirname "$0")/../.."
cp "$ROOT/resources/Quba.avi" "$QUBA_WINDIR/Quba.avi"
start_display 800x600x24

# The mapped top-level windows of the display.
toplevels() { xwininfo -root -children | awk '/^ +0x/ {print $1}' | while read -r w; do
  xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$w"; done | sort; }

# Waits until window $1 shows the picture at its size $2 (WxH) in its top three quarters,
# or above the dancer where the window is too low for it to stay in the bottom quarter
# (the clip is 160 pixels high and stands on the bottom edge).
wait_picture() {
  local i top=
  local w=${2%x*} h=${2#*x}
  local ch=$((h * 3 / 4))
  [ $((h - 160)) -ge "$ch" ] || ch=$((h - 160))
  convert "$ROOT/resources/two.jpg" -resize "$2!" -crop "${w}x${ch}+0+0" +repage "$T/expected.png"
  for i in $(seq 100); do
    import -window "$1" "$T/shots/host.png" 2>/dev/null || true
    top=1
    if [ "$(identify -format '%wx%h' "$T/shots/host.png" 2>/dev/null)" = "$2" ]; then
      top=$(convert "$T/shots/host.png" -crop "${w}x${ch}+0+0" +repage png:- |
        compare -metric RMSE - "$T/expected.png" null: 2>&1 | sed -n 's/^[0-9.e+-]* (\([0-9.e+-]*\))$/\1/p' || true)
    fi
    if awk -v e="${top:-1}" 'BEGIN { exit !(e + 0 < 0.08) }'; then return 0; fi
    sleep 0.1
  done
  fail "window $1 does not show the picture at $2 (error $top)"
}

before=$(toplevels)
host=$("$QUBA_PREVIEW_WINDOW" create 400x300)
start_quba --window-id "$(printf '0x%x' "$host")"
sleep 1
wait_picture "$host" 400x300
mine=$(comm -13 <(echo "$before") <(toplevels) | grep -v -i "$(printf '0x%x' "$host")" || true)
[ -z "$mine" ] || fail "quba mapped a window of its own: $mine"
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "a preview prepared music"
[ "$(tr -d '\0' <"$SDL_DISKAUDIOFILE" 2>/dev/null | head -c 1 | wc -c)" = 0 ] || fail "a preview played sound"

xdotool key space
sleep 0.5
kill -0 "$QUBA_PID" 2>/dev/null || fail "a key ended the saver inside the window"

xdotool windowsize "$host" 600 200
wait_picture "$host" 600x200

kill -TERM "$QUBA_PID"
wait_exit "$QUBA_PID" 3
xwininfo -id "$host" >/dev/null 2>&1 || fail "the lent window went with the saver"
"$QUBA_PREVIEW_WINDOW" destroy "$host"

# The daemon's own window: music (the default song is written and deleted at the end).
host=$("$QUBA_PREVIEW_WINDOW" create 700x500)
XSCREENSAVER_WINDOW=$host start_quba --root
for i in $(seq 50); do [ -f "$QUBA_WINDIR/tmp.mid" ] && break; sleep 0.1; done
[ -f "$QUBA_WINDIR/tmp.mid" ] || fail "no music in the daemon's window"
wait_picture "$host" 700x500
# A second monitor's copy beside it: silent, and its end leaves the first one's song.
first=$QUBA_PID
other=$("$QUBA_PREVIEW_WINDOW" create 300x200)
XSCREENSAVER_WINDOW=$other start_quba --root
wait_picture "$other" 300x200
kill -TERM "$QUBA_PID"
wait_exit "$QUBA_PID" 3
[ -f "$QUBA_WINDIR/tmp.mid" ] || fail "the silent copy deleted the song the other one plays"
"$QUBA_PREVIEW_WINDOW" destroy "$other"
kill -0 "$first" 2>/dev/null || fail "the first copy ended with the second"
kill -TERM "$first"
wait_exit "$first" 3
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "tmp.mid is left after SIGTERM"
xwininfo -id "$host" >/dev/null 2>&1 || fail "the daemon's window went with the saver"

# The daemon cuts the hack's connection off (XKillClient on a window of the hack's, the
# dancer's inside its window): the process ends and leaves no song behind.
XSCREENSAVER_WINDOW=$host start_quba --root
for i in $(seq 50); do [ -f "$QUBA_WINDIR/tmp.mid" ] && break; sleep 0.1; done
[ -f "$QUBA_WINDIR/tmp.mid" ] || fail "no music in the daemon's window (second run)"
wait_picture "$host" 700x500
child=$(xwininfo -children -id "$host" | awk '/^ +0x/ {print $1; exit}')
[ -n "$child" ] || fail "no window of the dancer inside the daemon's window"
xkill -id "$child" >/dev/null
wait_exit "$QUBA_PID" 5
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "tmp.mid is left after the connection was cut"

# The daemon destroys its window under the saver: the saver ends by itself, without
# errors, leaves no song behind and frees the lock for the next one.
XSCREENSAVER_WINDOW=$host start_quba --root
for i in $(seq 50); do [ -f "$QUBA_WINDIR/tmp.mid" ] && break; sleep 0.1; done
[ -f "$QUBA_WINDIR/tmp.mid" ] || fail "no music in the daemon's window (third run)"
wait_picture "$host" 700x500
: >"$T/quba.out"
"$QUBA_PREVIEW_WINDOW" destroy "$host"
wait_exit "$QUBA_PID" 5
[ "$EXIT_STATUS" = 0 ] || fail "with its window destroyed the saver ended with $EXIT_STATUS"
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "tmp.mid is left after the window was destroyed"
[ ! -s "$T/quba.out" ] || fail "the saver said: $(head -5 "$T/quba.out")"
host=$("$QUBA_PREVIEW_WINDOW" create 400x300)
start_quba --window-id "$host"
wait_picture "$host" 400x300
kill -TERM "$QUBA_PID"
wait_exit "$QUBA_PID" 3
[ ! -s "$QUBA_ERROR_LOG" ] || fail "errors shown: $(cat "$QUBA_ERROR_LOG")"

# What would stand in a box over the daemon's screen goes to the standard error, and the
# saver ends with status 1: a window id that is no number, a setting of the wrong type.
: >"$T/quba.out"
XSCREENSAVER_WINDOW=junk run_quba 10 --root
[ "$QUBA_STATUS" = 1 ] || fail "a junk XSCREENSAVER_WINDOW ended with $QUBA_STATUS"
said=$(grep -v '^CRITICAL' "$T/quba.out" || true)
[ "$said" = "quba: 'junk' is not a valid integer value" ] || fail "a junk XSCREENSAVER_WINDOW: said $said"
mkdir -p "$XDG_CONFIG_HOME/quba"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n"Volume"="loud"\n' >"$XDG_CONFIG_HOME/quba/user.reg"
host=$("$QUBA_PREVIEW_WINDOW" create 400x300)
: >"$T/quba.out"
run_quba 10 --window-id "$host"
[ "$QUBA_STATUS" = 1 ] || fail "a setting of the wrong type ended with $QUBA_STATUS"
said=$(grep -v '^CRITICAL' "$T/quba.out" || true)
[ "$said" = "quba: Invalid data type for 'Volume'" ] || fail "a setting of the wrong type: said $said"
"$QUBA_PREVIEW_WINDOW" destroy "$host"
[ ! -e "$QUBA_ERROR_LOG" ] || fail "a box was shown: $(cat "$QUBA_ERROR_LOG")"
pass
