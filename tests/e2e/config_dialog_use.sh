#!/usr/bin/env bash
# The configuration dialog as a user drives it, with the hive file checked byte for byte:
#  - first run: the default song written, "Random Play CD" disabled, the MIDI line by the
#    soundfont's presence; Enter (OK) stores the five values and deletes tmp.mid;
#  - Escape (Cancel) and the window's close button store nothing;
#  - Test plays a WAV (captured through SDL's disk driver) and Stop stops it;
#  - Mute silences the wave-out device and clearing it brings the volume back; OK stores
#    the muted state;
#  - CD chosen with an audio CD in E:: Test plays its track 1;
#  - errors keep the dialog open: a song file that cannot be deleted (OK) and "Muted"
#    stored as a string (at opening).
# Screenshots of the dialog (first run, CD chosen, muted, with an error box) stay in
# $T/shots, and are copied to $QUBA_SHOTS_DIR when that is set.
. "$(dirname "$0")/lib.sh"
ROOT="$(dirname "$0")/../.."
PROBE="$QUBA_BUILD_DIR/tests/support/quba_sound_probe"
MAKE_CD="$QUBA_BUILD_DIR/tests/support/quba_make_cd_image"
CLOSE="$QUBA_BUILD_DIR/tests/support/quba_close_window"
export XDG_STATE_HOME="$T/state"  # the device volumes of this case alone
# Sound at a sound card's pace, kept only where a step listens to it.
unset SDL_DISKAUDIODELAY
export SDL_DISKAUDIOFILE=/dev/null
MIXER="$XDG_STATE_HOME/quba/mixer"
start_display 640x480x24

shot() {  # the dialog window alone
  import -window "$WIN" "$T/shots/$1.png"
  [ -z "${QUBA_SHOTS_DIR:-}" ] || { mkdir -p "$QUBA_SHOTS_DIR"; cp "$T/shots/$1.png" "$QUBA_SHOTS_DIR/"; }
  echo "$T/shots/$1.png"
}
# Width of what is drawn in the "cpmid" line (the label at 216, 192).
midi_line_width() { convert "$1" -crop 124x16+216+192 +repage -trim -format '%w' info:; }
mixer_value() { sed -n "s/^$1=//p" "$MIXER"; }
errors() { cat "$QUBA_ERROR_LOG" 2>/dev/null; : >"$QUBA_ERROR_LOG"; }
write_wav() {  # PATH SECONDS: a 600 Hz sine at half scale, mono 16-bit 44.1 kHz
  python3 - "$1" "$2" <<'PY'
import math, struct, sys, wave
n = int(44100 * float(sys.argv[2]))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(16384 * math.sin(2 * math.pi * 600 * i / 44100))) for i in range(n)))
PY
}
# Seconds of sound captured so far (float stereo at 44.1 kHz).
captured() { awk -v b="$(stat -c %s "$T/sound.raw" 2>/dev/null || echo 0)" 'BEGIN { printf "%.2f", b / 352800 }'; }
# Amplitude of 600 Hz (or $3 Hz) in the capture's last $1 seconds up to $2 (default: now).
tone_before() {
  local to=${2:-$(captured)}
  "$PROBE" "$T/sound.raw" "$(awk -v t="$to" -v s="$1" 'BEGIN { print (t > s ? t - s : 0) }')" "$to" "${3:-600}" | awk '{ print $3 }'
}

# 1. First run.
open_dialog
[ "$(window_name "$WIN")" = "Quba Configuration" ] || fail "caption '$(window_name "$WIN")'"
cmp -s "$QUBA_WINDIR/tmp.mid" "$ROOT/resources/song.mid" || fail "the default song is not written at opening"
first=$(shot first-run)
with_midi=$(midi_line_width "$first")
click 35 180                        # "Random Play CD" is disabled: nothing changes
key Return                          # Enter: OK
wait_exit "$QUBA_PID" 10
[ "$(errors)" = "" ] || fail "errors on a first run"
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "OK left tmp.mid"
# The default song on the MIDI-out device, never set: full volume, attenuation 0.
[ "$(cat "$HIVE")" = "$(stored '" "' 0 0 0 0)" ] || fail "first OK stored: $(cat "$HIVE")"

# The MIDI line says which way the soundfont went: "No Midi Devices!" is the longer text.
mkdir -p "$T/no-fonts"
QUBA_SOUNDFONT=/nonexistent.sf2 QUBA_SOUNDFONT_DIR="$T/no-fonts" open_dialog
without_midi=$(midi_line_width "$(shot no-midi)")
[ "$with_midi" -gt 40 ] && [ "$without_midi" -gt $((with_midi + 10)) ] ||
  fail "MIDI line $with_midi px with a soundfont, $without_midi px without"

# 2. Escape and the close button store nothing, and leave the default song in place.
cp "$HIVE" "$T/hive.before"
key Escape
wait_exit "$QUBA_PID" 10
open_dialog
click 35 156                        # "Play Audio CD", then the window's close button
"$CLOSE" "$WIN"
wait_exit "$QUBA_PID" 10
cmp -s "$HIVE" "$T/hive.before" || fail "Cancel or the close button wrote: $(cat "$HIVE")"
[ -f "$QUBA_WINDIR/tmp.mid" ] || fail "Cancel or close removed tmp.mid"

# 3. Test plays a WAV and Stop stops it.
export SDL_DISKAUDIOFILE="$T/sound.raw"
write_wav "$T/tone.wav" 8
hive "\"Sound File\"=\"$T/tone.wav\"" '"Volume"=dword:0000003c'
rm -f "$T/sound.raw"
open_dialog
click 248 144                       # Test
sleep 1.5
playing=$(tone_before 1)
click 248 168                       # Stop
stopped_at=$(captured)
sleep 1.5
after=$(tone_before 1)
awk -v p="$playing" -v a="$after" 'BEGIN { exit !(p > 0.1 && a < 0.005) }' ||
  fail "Test/Stop: 600 Hz at $playing while playing, $after after Stop (stopped at $stopped_at s)"

# 4. Mute with the WAV: the wave-out device silenced, then its volume back; the slider
# and the level follow (screenshot). Muted, OK stores 255 and true.
[ "$(mixer_value waveout0)" = "C300C300" ] || fail "stored volume 60 not on wave-out: $(mixer_value waveout0)"
click 35 208                        # Mute
[ "$(mixer_value waveout0)" = "00000000" ] || fail "Mute left wave-out at $(mixer_value waveout0)"
click 35 208
[ "$(mixer_value waveout0)" = "C300C300" ] || fail "clearing Mute gave wave-out $(mixer_value waveout0)"
click 35 208
shot muted >/dev/null
click 61 244                        # OK
wait_exit "$QUBA_PID" 10
[ "$(cat "$HIVE")" = "$(stored "\"$T/tone.wav\"" 255 0 0 1)" ] || fail "muted OK stored: $(cat "$HIVE")"
[ "$(errors)" = "" ] || fail "errors in the sound test"

# 5. CD chosen, an audio CD in E:: Test plays its first track.
mkdir -p "$XDG_CONFIG_HOME/quba/drives"
ln -sf "$("$MAKE_CD" "$T" three audio 3 4.0)" "$XDG_CONFIG_HOME/quba/drives/e:"
hive "\"Sound File\"=\"$T/tone.wav\"" '"Play Audio CD"=dword:00000001' '"Volume"=dword:00000000'
rm -f "$T/sound.raw"
open_dialog
shot cd-chosen >/dev/null
click 248 144                       # Test
sleep 1.5
read -r _ _ track1 < <("$PROBE" "$T/sound.raw" first 0.5 400)
read -r _ _ wav < <("$PROBE" "$T/sound.raw" first 0.5 600)
awk -v a="$track1" -v b="$wav" 'BEGIN { exit !(a > 0.1 && b < 0.02) }' ||
  fail "CD test: track 1's 400 Hz at $track1, the file's 600 Hz at $wav"
key Escape
wait_exit "$QUBA_PID" 10
export SDL_DISKAUDIOFILE=/dev/null

# 6. Errors keep the dialog open. OK with a song file that cannot be deleted: the error
# box (shown for real once, for the screenshot), nothing stored, the dialog still there.
hive
cp "$HIVE" "$T/hive.before"
unset QUBA_ERROR_LOG
open_dialog
chattr +i "$QUBA_WINDIR/tmp.mid" 2>/dev/null || fail "cannot make tmp.mid undeletable here"
dialog=$WIN
click 61 244                        # OK
sleep 0.5
import -window root "$T/shots/error-box.png"
[ -z "${QUBA_SHOTS_DIR:-}" ] || cp "$T/shots/error-box.png" "$QUBA_SHOTS_DIR/"
boxes=$(top_windows "$QUBA_PID" | { grep -vx "$dialog" || true; } | wc -l)
[ "$boxes" -ge 1 ] || fail "no error box beside the dialog"
xdotool key Return                  # the box's OK
sleep 0.5
kill -0 "$QUBA_PID" 2>/dev/null || fail "the dialog ended after the error"
top_windows "$QUBA_PID" | grep -qx "$dialog" || fail "the dialog is gone"
[ "$(top_windows "$QUBA_PID" | wc -l)" = 1 ] || fail "the error box is still open"
cmp -s "$HIVE" "$T/hive.before" || fail "OK wrote although the song could not be deleted"
chattr -i "$QUBA_WINDIR/tmp.mid"
export QUBA_ERROR_LOG="$T/error.log"
WIN=$dialog
key Escape
wait_exit "$QUBA_PID" 10

# "Muted" stored as a string: its error, the design caption, the dialog open.
hive '"Muted"="1"'
open_dialog
[ "$(errors)" = "Invalid data type for 'Muted'." ] || fail "opening with a string Muted: '$(cat "$QUBA_ERROR_LOG")'"
[ "$(window_name "$WIN")" = "Vornel Quba Setup" ] || fail "caption '$(window_name "$WIN")' after the error"
key Escape
wait_exit "$QUBA_PID" 10
pass
