#!/usr/bin/env bash
# The saver's music as a user gets it, captured through SDL's disk driver:
#  - nothing stored: the default song is written to the Windows folder as tmp.mid, plays,
#    plays again after its end, and tmp.mid is gone once the saver has ended;
#  - CD music with a twelve-track image in drive E:: track 1 plays first;
#  - the same with "Muted": no CD music at all.
. "$(dirname "$0")/lib.sh"
ROOT="$(dirname "$0")/../.."
PROBE="$QUBA_BUILD_DIR/tests/support/quba_sound_probe"
MAKE_CD="$QUBA_BUILD_DIR/tests/support/quba_make_cd_image"
END=$((0x402))
# A dancer without a sound track: the capture holds the music alone.
"$QUBA_BUILD_DIR/tests/support/quba_silent_clip" "$QUBA_WINDIR/Quba.avi"
start_display 640x480x24

hive() {  # the settings key with the given value lines
  mkdir -p "$XDG_CONFIG_HOME/quba"
  { printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n'; printf '%s\n' "$@"; } >"$XDG_CONFIG_HOME/quba/user.reg"
}

end_saver() {
  "$QUBA_BUILD_DIR/tests/support/quba_send_message" "$WIN" "$END"
  wait_exit "$QUBA_PID" 15
}

# 1. The default song, looping, and its file removed at the end.
start_quba /s
wait_window "$QUBA_PID"
for i in $(seq 50); do [ -f "$QUBA_WINDIR/tmp.mid" ] && break; sleep 0.1; done
cmp -s "$QUBA_WINDIR/tmp.mid" "$ROOT/resources/song.mid" || fail "tmp.mid is not the built-in song"
# The capture runs as fast as the mixer can, silence included (before the music and while
# the player starts again): the song is measured from its first sound. Its 69 s and a
# second pass after them come within seconds.
again=-1
for i in $(seq 120); do
  again=$("$PROBE" "$T/sound.raw" loud-after 70 4 0.03)
  [ "$again" != -1 ] && break
  sleep 0.5
done
[ "$again" != -1 ] || fail "the song does not play again after its end"
read -r rms peak < <("$PROBE" "$T/sound.raw" first+1 60)
awk -v r="$rms" -v p="$peak" 'BEGIN { exit !(r > 0.03 && p < 1.0) }' || fail "the song is not heard (rms $rms, peak $peak)"
end_saver
[ ! -e "$QUBA_WINDIR/tmp.mid" ] || fail "tmp.mid is left after the saver ended"
[ ! -s "$QUBA_ERROR_LOG" ] || fail "an error was shown"

# 2. CD music from track 1 of a twelve-track disc in drive E:.
mkdir -p "$XDG_CONFIG_HOME/quba/drives"
ln -sf "$("$MAKE_CD" "$T" twelve audio 12 1.0)" "$XDG_CONFIG_HOME/quba/drives/e:"
hive '"Play Audio CD"=dword:00000001'
rm -f "$T/sound.raw"
unset SDL_DISKAUDIODELAY  # at the disc's own pace
start_quba /s
wait_window "$QUBA_PID"
sleep 2
end_saver
read -r _ _ track1 < <("$PROBE" "$T/sound.raw" first 0.5 400)
read -r _ _ track2 < <("$PROBE" "$T/sound.raw" first 0.5 500)
awk -v a="$track1" -v b="$track2" 'BEGIN { exit !(a > 0.2 && b < 0.05) }' ||
  fail "CD music does not start with track 1 (400 Hz $track1, 500 Hz $track2)"

# 3. The same, muted: no CD music.
hive '"Play Audio CD"=dword:00000001' '"Muted"=dword:00000001'
rm -f "$T/sound.raw"
start_quba /s
wait_window "$QUBA_PID"
sleep 1.5
end_saver
read -r _ _ muted < <("$PROBE" "$T/sound.raw" 0 1.5 400)
awk -v a="$muted" 'BEGIN { exit !(a < 0.01) }' || fail "muted CD music is heard (400 Hz $muted)"
[ "$("$PROBE" "$T/sound.raw" loud-after 0 0.2 0.001)" = -1 ] || fail "muted CD music: something is heard"
pass
